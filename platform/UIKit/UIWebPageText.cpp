// A page's title, text lines and links, read in one pass over tags, comments and entities.
#include "UIKit/UIWebPageText.h"

#include <Foundation/NSString.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAlnum(char c) { return isAlpha(c) || (c >= '0' && c <= '9'); }
char toLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only ASCII letters change, byte for byte, so the result keeps s's length and offsets. Reader
// relies on this to read names from its lowered copy at positions found in the original.
std::string lowered(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), toLower);
    return out;
}

void appendUTF8(std::string& out, uint32_t cp) {
    // Zero, values above the Unicode range and UTF-16 surrogate halves cannot be encoded, so each
    // becomes U+FFFD.
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    // The value's size picks one to four bytes. For example, 0xA9 is under 0x800 and gives 0xC0|2
    // = 0xC2, then 0x80|0x29 = 0xA9; 0x20AC gives E2 82 AC.
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Names compare case-sensitively and in full, and a name not listed leaves its '&' as text. nbsp
// maps to a plain space, so it folds like any other white space.
constexpr std::array<std::pair<std::string_view, uint32_t>, 22> kNamedEntities{{
    {"amp", '&'},     {"lt", '<'},        {"gt", '>'},        {"quot", '"'},      {"apos", '\''},     {"nbsp", ' '},
    {"copy", 0xA9},   {"reg", 0xAE},      {"trade", 0x2122},  {"hellip", 0x2026}, {"mdash", 0x2014}, {"ndash", 0x2013},
    {"laquo", 0xAB},  {"raquo", 0xBB},    {"middot", 0xB7},   {"bull", 0x2022},   {"lsquo", 0x2018}, {"rsquo", 0x2019},
    {"ldquo", 0x201C}, {"rdquo", 0x201D}, {"times", 0xD7},    {"euro", 0x20AC},
}};

// The entity at s[i] == '&' appended to out; the bytes it took, or 0 when it is none (the '&' is text).
size_t decodeEntity(std::string_view s, size_t i, std::string& out) {
    // For '&#x41;', j passes '#' and 'x', reads the digits 4 and 1 into cp = 0x41, finds ';' at
    // offset 5 and answers 6 bytes.
    size_t j = i + 1;
    if (j < s.size() && s[j] == '#') {
        ++j;
        const bool hex = j < s.size() && (s[j] == 'x' || s[j] == 'X');
        if (hex) ++j;
        uint32_t cp = 0;
        size_t digits = 0;
        for (; j < s.size(); ++j, ++digits) {
            const char c = toLower(s[j]);
            int d = c >= '0' && c <= '9' ? c - '0' : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (d < 0) break;
            if (cp <= 0x10FFFF) cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(d);  // past it stays invalid
        }
        // A numeric reference needs at least one digit and a closing ';', so '&#;' and '&#65'
        // without ';' stay text.
        if (!digits || j >= s.size() || s[j] != ';') return 0;
        appendUTF8(out, cp);
        return j + 1 - i;
    }
    while (j < s.size() && j - i <= 8 && isAlnum(s[j])) ++j;
    if (j >= s.size() || s[j] != ';') return 0;
    const std::string_view name = s.substr(i + 1, j - i - 1);
    for (const auto& [entity, cp] : kNamedEntities) {
        if (entity == name) {
            appendUTF8(out, cp);
            return j + 1 - i;
        }
    }
    return 0;
}

// Each '&' that starts no entity is copied as itself.
std::string decoded(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size();) {
        const size_t used = s[i] == '&' ? decodeEntity(s, i, out) : 0;
        if (!used) out += s[i];
        i += used ? used : 1;
    }
    return out;
}

// Text with white space runs folded to one space, none at either end.
class FoldedText {
public:
    // A space is owed only after some text, so leading white space never shows. It is written only
    // before the next visible character, so trailing white space never shows either: '  a \n b '
    // becomes 'a b'.
    void add(std::string_view chars) {
        for (char c : chars) {
            if (isSpace(c)) {
                space_ = !text_.empty();
                continue;
            }
            if (space_) text_ += ' ';
            space_ = false;
            text_ += c;
        }
    }
    // Lets a tag separate words that have no white space between them in the source. Several calls
    // in a row still give one space.
    void addSpace() { space_ = !text_.empty(); }
    // Clearing both fields means the next text starts a fresh run with no leading space.
    std::string take() {
        space_ = false;
        return std::exchange(text_, {});
    }
    bool empty() const { return text_.empty(); }

private:
    std::string text_;
    bool space_ = false;
};

std::string folded(std::string_view s) {
    FoldedText t;
    t.add(s);
    return t.take();
}

// Names arrive already lower-cased. A block tag, opening or closing, ends the current line.
bool isBlock(std::string_view name) {
    static constexpr std::string_view blocks[] = {
        "address", "article", "aside", "blockquote", "body", "br", "caption", "dd", "details", "dialog", "div", "dl",
        "dt", "fieldset", "figcaption", "figure", "footer", "form", "h1", "h2", "h3", "h4", "h5", "h6", "head",
        "header", "hr", "html", "legend", "li", "main", "nav", "ol", "option", "p", "pre", "section", "select",
        "summary", "table", "tr", "ul"};
    return std::find(std::begin(blocks), std::end(blocks), name) != std::end(blocks);
}

using Attributes = std::vector<std::pair<std::string, std::string>>;

// The first match wins. A missing attribute and an empty one both answer empty, so callers that
// need presence search the list themselves.
std::string attribute(const Attributes& attributes, std::string_view name) {
    for (const auto& [n, v] : attributes)
        if (n == name) return v;
    return "";
}

class Reader {
public:
    // lower_ keeps html_'s offsets, so tag names and closing tags are matched case-insensitively
    // at positions found in html_. The Reader only views html, which must outlive it.
    explicit Reader(std::string_view html) : html_(html), lower_(lowered(html)) {}

    // Text runs up to the next '<' or '&' go straight to text(). At the end, an open link or
    // button, an open form and the last line are flushed in that order, so a form's buttons get
    // their query before the page is returned.
    vb::WebPageText read() {
        size_t i = 0;
        while (i < html_.size()) {
            if (html_[i] == '<') {
                i = markup(i);
            } else if (html_[i] == '&') {
                std::string chars;
                const size_t used = decodeEntity(html_, i, chars);
                text(used ? std::string_view(chars) : std::string_view("&"));
                i += used ? used : 1;
            } else {
                // find_first_of answers npos when neither character follows; min turns that into
                // the end of the page.
                const size_t next = std::min(html_.find_first_of("<&", i), html_.size());
                text(html_.substr(i, next - i));
                i = next;
            }
        }
        finishControl();
        finishForm();
        breakLine();
        return std::move(page_);
    }

private:
    // The markup at html_[at] == '<'; answers where reading goes on.
    size_t markup(size_t at) {
        // A comment or declaration that never ends runs to the end of the page, so nothing after
        // it shows.
        auto past = [this](size_t found, size_t length) { return found == std::string_view::npos ? html_.size() : found + length; };
        if (html_.compare(at, 4, "<!--") == 0) return past(html_.find("-->", at + 4), 3);
        const char next = at + 1 < html_.size() ? html_[at + 1] : '\0';
        // '<!' declarations and '<?' instructions are skipped to their first '>' and give no text.
        if (next == '!' || next == '?') return past(html_.find('>', at), 1);
        const bool closing = next == '/';
        size_t i = at + (closing ? 2 : 1);
        if (i >= html_.size() || !isAlpha(html_[i])) {
            text("<");  // a lone '<' is text
            return at + 1;
        }
        const size_t nameStart = i;
        while (i < html_.size() && (isAlnum(html_[i]) || html_[i] == '-')) ++i;
        // Names are read from lower_, so '<DIV>' and '<div>' are the same tag.
        const std::string name = lower_.substr(nameStart, i - nameStart);
        if (closing) {
            endTag(name);
            // Attributes on a closing tag are skipped along with it.
            return past(html_.find('>', i), 1);
        }
        Attributes attributes;
        i = readAttributes(i, attributes);
        if (i >= html_.size()) return i;  // cut inside its tag: nothing of it shows
        ++i;                              // the '>'
        // These elements' content is not markup. It is cut out up to the next '</name' in lower
        // case: scripts and styles vanish, only the first title is kept, and a textarea shows as a
        // field.
        if (name == "script" || name == "style" || name == "title" || name == "textarea") {
            const size_t close = lower_.find("</" + name, i);
            const std::string_view content = html_.substr(i, (close == std::string::npos ? html_.size() : close) - i);
            if (name == "title" && !titleSeen_) {
                titleSeen_ = true;
                page_.title = folded(decoded(content));
            } else if (name == "textarea") {
                field(decoded(content), attribute(attributes, "placeholder"));
            }
            // Without a closing tag, the content runs to the end of the page and reading stops
            // there.
            return close == std::string::npos ? html_.size() : past(html_.find('>', close), 1);
        }
        startTag(name, attributes);
        return i;
    }

    // Attributes up to the tag's '>', which the answer points at (or the end of the page).
    size_t readAttributes(size_t i, Attributes& attributes) {
        // Answers an index at the '>' so that markup can step past it. Names are lower-cased,
        // while values keep their case and have entities decoded; a name with no '=' gets an empty
        // value, as 'checked' does.
        while (i < html_.size() && html_[i] != '>') {
            if (isSpace(html_[i]) || html_[i] == '/') {
                ++i;
                continue;
            }
            const size_t nameStart = i;
            while (i < html_.size() && !isSpace(html_[i]) && html_[i] != '=' && html_[i] != '>' && html_[i] != '/') ++i;
            std::string name = lower_.substr(nameStart, i - nameStart);
            while (i < html_.size() && isSpace(html_[i])) ++i;
            std::string value;
            if (i < html_.size() && html_[i] == '=') {
                ++i;
                while (i < html_.size() && isSpace(html_[i])) ++i;
                if (i < html_.size() && (html_[i] == '"' || html_[i] == '\'')) {
                    // A quote that is never closed takes the rest of the page as the value.
                    const size_t close = html_.find(html_[i], i + 1);
                    const size_t end = close == std::string_view::npos ? html_.size() : close;
                    value = decoded(html_.substr(i + 1, end - i - 1));
                    i = close == std::string_view::npos ? end : end + 1;
                } else {
                    const size_t valueStart = i;
                    while (i < html_.size() && !isSpace(html_[i]) && html_[i] != '>') ++i;
                    value = decoded(html_.substr(valueStart, i - valueStart));
                }
            }
            if (name.empty()) ++i;  // a stray '='
            else attributes.emplace_back(std::move(name), std::move(value));
        }
        return i;
    }

    // A block tag first closes any open link or button, so a label never spans lines.
    void startTag(const std::string& name, const Attributes& attributes) {
        if (isBlock(name)) {
            finishControl();
            breakLine();
        }
        if (name == "li") text("\xE2\x80\xA2 ");  // a bullet
        else if (name == "td" || name == "th") space();
        else if (name == "form") {
            // A form opened inside another first settles the outer one. Only method post, in any
            // case, turns GET off, so a missing method counts as GET.
            finishForm();
            formAction_ = attribute(attributes, "action");
            inForm_ = true;
            formGets_ = lowered(attribute(attributes, "method")) != "post";
        }
        else if (name == "a") {
            finishControl();
            control_ = Control::Link;
            href_ = attribute(attributes, "href");
            // Presence, not value, decides whether the link is listed. href="" is listed with an
            // empty address, while an anchor with no href only shows its text.
            hasHref_ = std::any_of(attributes.begin(), attributes.end(), [](const auto& a) { return a.first == "href"; });
        } else if (name == "button") {
            finishControl();
            control_ = Control::Button;
            // A button leads to the enclosing form's action, which is empty outside a form.
            href_ = formAction_;
            hasHref_ = true;
        } else if (name == "img") {
            space();
            text(attribute(attributes, "alt"));
            space();
        } else if (name == "input") {
            input(attributes);
        }
    }

    void endTag(const std::string& name) {
        // A closing tag only ends a control of its own kind, so '</a>' inside a button leaves the
        // button open.
        if ((name == "a" && control_ == Control::Link) || (name == "button" && control_ == Control::Button)) finishControl();
        if (name == "form") finishForm();
        if (isBlock(name)) {
            finishControl();
            breakLine();
        }
    }

    void input(const Attributes& attributes) {
        // The type is compared lower-cased; a missing or unknown type falls through to a text
        // field.
        const std::string type = lowered(attribute(attributes, "type"));
        if (type == "hidden") {
            // Hidden fields show nothing; they are kept for finishForm.
            formFields_.emplace_back(attribute(attributes, "name"), attribute(attributes, "value"));
            return;
        }
        if (type == "submit" || type == "button" || type == "reset" || type == "image") {
            std::string label = folded(attribute(attributes, type == "image" ? "alt" : "value"));
            // An image button takes its label from alt and other buttons from value. With neither,
            // reset shows Reset and every other kind shows Submit.
            if (label.empty()) label = type == "reset" ? "Reset" : "Submit";
            button(label, formAction_);
        } else if (type == "checkbox" || type == "radio") {
            space();
            bool checked = std::any_of(attributes.begin(), attributes.end(), [](const auto& a) { return a.first == "checked"; });
            text(checked ? "[x]" : "[ ]");
            space();
        } else {
            // A password's value is never shown; only its placeholder can be.
            field(type == "password" ? "" : attribute(attributes, "value"), attribute(attributes, "placeholder"));
        }
    }

    // A text field shows what it holds, else its placeholder.
    void field(const std::string& value, const std::string& placeholder) {
        space();
        std::string shown = folded(value);
        if (shown.empty()) shown = folded(placeholder);
        // For example, an empty field with placeholder 'Search' shows '[Search]', and one with
        // neither shows '[____]'.
        text("[" + (shown.empty() ? std::string("____") : shown) + "]");
        space();
    }

    void button(const std::string& label, const std::string& href) {
        space();
        text("[" + label + "]");
        space();
        // The index is taken before the push, so it names this very entry, whose address
        // finishForm may extend.
        if (inForm_) formButtons_.push_back(page_.links.size());
        page_.links.push_back({label, href});
    }

    // A form sent by GET carries its hidden fields in the address its buttons lead to.
    void finishForm() {
        // Fields with empty names are left out. For hidden fields q=cat and p=2 and action '/s',
        // each button leads to '/s?q=cat&p=2', while action '/s?x=1' gives '/s?x=1&q=cat&p=2'. A
        // POST form's buttons keep the bare action.
        if (formGets_) {
            std::string query;
            for (const auto& [name, value] : formFields_)
                if (!name.empty()) query += (query.empty() ? "" : "&") + escaped(name) + "=" + escaped(value);
            if (!query.empty())
                for (size_t index : formButtons_) {
                    std::string& href = page_.links[index].href;
                    href += (href.find('?') == std::string::npos ? "?" : "&") + query;
                }
        }
        // These are cleared whatever the method, so a button after the form ends gets an empty
        // address and is not recorded.
        formAction_.clear();
        formFields_.clear();
        formButtons_.clear();
        inForm_ = formGets_ = false;
    }

    // A form's names and values: only the unreserved characters stay.
    static std::string escaped(const std::string& text) {
        return CFURLCreateStringByAddingPercentEscapes(text, "", "!*'();:@&=+$,/?#[]");
    }

    // A link's text shows as it comes; a button's waits for its end to show in brackets.
    void text(std::string_view chars) {
        // Link text also stays in the line. A button's text goes only into its label, which
        // button() later writes into the line as '[label]'.
        if (control_ != Control::Button) line_.add(chars);
        if (control_ != Control::None) controlText_.add(chars);
    }
    void space() {
        line_.addSpace();
        controlText_.addSpace();
    }

    void finishControl() {
        // control_ is reset before button() runs, so button()'s own text() calls go into the line
        // and not back into a label.
        const Control control = std::exchange(control_, Control::None);
        std::string label = controlText_.take();
        // A link with no href attribute adds no entry, though one with an empty label still does.
        if (control == Control::Button) button(label, href_);
        else if (control == Control::Link && hasHref_) page_.links.push_back({std::move(label), href_});
    }

    // An empty line is never pushed, so runs of block tags make no blank lines.
    void breakLine() {
        if (!line_.empty()) page_.lines.push_back(line_.take());
        line_.take();  // drops a space still due
    }

    enum class Control { None, Link, Button };

    std::string_view html_;
    std::string lower_;  // the page in lower case, for tag names and closing tags
    vb::WebPageText page_;
    bool titleSeen_ = false;
    FoldedText line_, controlText_;
    Control control_ = Control::None;
    std::string href_, formAction_;
    bool hasHref_ = false;
    bool inForm_ = false, formGets_ = false;                     // inside a form; one sent by GET
    std::vector<std::pair<std::string, std::string>> formFields_;  // its hidden fields
    std::vector<size_t> formButtons_;                            // its buttons, in page_.links
};

}  // namespace

// Each call reads with a fresh Reader, so no state carries over from one page to the next.
vb::WebPageText vb::readWebPageText(std::string_view html) { return Reader(html).read(); }
