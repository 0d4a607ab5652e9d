// XML property lists: written by hand, read with expat's event parser.
#include <expat.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "Foundation/NSArray.h"
#include "Foundation/NSDictionary.h"
#include "Foundation/NSPropertyListSerialization.h"

namespace {

// True when XML 1.0 can carry s: valid UTF-8 without control characters other than tab, line feed and
// carriage return, and without U+FFFE/U+FFFF. Anything else would be refused by the next read.
bool xmlCarries(const std::string& s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
        unsigned c = *p;
        if (c < 0x80) {
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
            ++p;
            continue;
        }
        // The lead byte gives the number of continuation bytes: 0xC0–0xDF one, 0xE0–0xEF two,
        // 0xF0–0xF4 three. A stray continuation byte, a lead above 0xF4, or a sequence cut off by
        // the end of the string fails.
        int extra = c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : c >= 0xc0 ? 1 : -1;
        if (extra < 0 || c > 0xf4 || end - p <= extra) return false;
        // 0x3f >> extra keeps the lead byte's payload bits: 5 for two-byte, 4 for three-byte and 3
        // for four-byte sequences.
        uint32_t cp = c & (0x3f >> extra);
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xc0) != 0x80) return false;
            cp = (cp << 6) | (p[i] & 0x3f);
        }
        static const uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        // Rejects overlong forms (C0 80 decodes to 0, below least[1] = 0x80), surrogates, values
        // past U+10FFFF and the two noncharacters.
        if (cp < least[extra] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff) || cp == 0xfffe || cp == 0xffff)
            return false;
        p += extra + 1;
    }
    return true;
}

// Quotes are left as they are because the writer puts escaped text only inside elements, never
// into attributes.
std::string escapeXML(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '\r': out += "&#13;"; break;  // a literal CR would come back as LF
            default: out += c;
        }
    }
    return out;
}

bool writeValue(const Value& v, size_t depth, std::string& out) {
    // The limit also stops a container that holds itself.
    if ((v.array() || v.dictionary()) && depth >= kMaxValueNesting) return false;
    // One tab per nesting level; children are written at depth + 1, so the value directly under
    // <plist> has no indent.
    std::string pad(depth, '\t');
    switch (v.type()) {
        case Value::Type::String:
            if (!xmlCarries(*v.string())) return false;
            out += pad + "<string>" + escapeXML(*v.string()) + "</string>\n";
            return true;
        case Value::Type::Number: {
            NSNumber n = *v.number();
            // Booleans are checked first, so they are written as <true/> or <false/>.
            if (n.isBoolean()) {
                out += pad + (n.boolValue() ? "<true/>\n" : "<false/>\n");
            } else if (n.isInteger()) {
                out += pad + "<integer>" + n.description() + "</integer>\n";
            } else {
                // A NaN or infinite real makes the whole value fail to be a property list.
                if (!std::isfinite(n.doubleValue())) return false;
                char text[40];
                // %.17g keeps enough significant digits for a double to read back unchanged; 0.1
                // is written as 0.10000000000000001.
                std::snprintf(text, sizeof text, "%.17g", n.doubleValue());
                out += pad + "<real>" + text + "</real>\n";
            }
            return true;
        }
        case Value::Type::Date: out += pad + "<date>" + v.date()->iso8601() + "</date>\n"; return true;
        case Value::Type::Data: out += pad + "<data>" + v.data()->base64EncodedString() + "</data>\n"; return true;
        case Value::Type::Array: {
            // Empty containers use the self-closing form, which the reader receives as the same
            // start and end events.
            if (!v.array()->count()) {
                out += pad + "<array/>\n";
                return true;
            }
            out += pad + "<array>\n";
            for (const Value& e : *v.array())
                if (!writeValue(e, depth + 1, out)) return false;
            out += pad + "</array>\n";
            return true;
        }
        case Value::Type::Dictionary: {
            if (!v.dictionary()->count()) {
                out += pad + "<dict/>\n";
                return true;
            }
            out += pad + "<dict>\n";
            for (const auto& [k, e] : *v.dictionary()) {
                // Keys must be XML-representable too; a key with a control character fails the
                // whole write.
                if (!xmlCarries(k)) return false;
                out += pad + "\t<key>" + escapeXML(k) + "</key>\n";
                if (!writeValue(e, depth + 1, out)) return false;
            }
            out += pad + "</dict>\n";
            return true;
        }
        // Any other value type fails the write.
        default: return false;
    }
}

// One open element of the document being read.
struct Frame {
    std::string element;
    // Set only for dict and array frames; add() fills it as their children end.
    Value container;        // dict or array being filled
    std::string pendingKey; // dict: key waiting for its value
    // Set when a <key> ends and cleared when its value is added; start refuses a second key or a
    // value without a key.
    bool hasKey = false;
};

// Builds the Value tree from expat events. start checks the element and its parent, then pushes a
// Frame; chars collects text; end pops the frame, converts its text or container, and passes it to
// add, which stores it in the parent frame. The first error stops the parser, and events after it
// are ignored.
struct Reader {
    XML_Parser parser = nullptr;
    std::vector<Frame> stack;
    // Counts open dict and array elements against kMaxValueNesting, apart from stack, which also
    // holds leaf elements.
    size_t containers = 0;  // open dict and array elements
    // Text of the innermost element; cleared at every start, so whitespace between a container's
    // children is dropped.
    std::string text;
    Value result;
    bool done = false;
    std::string error;

    void fail(const std::string& why) {
        // Keeps the first reason; failures raised while the parser is stopping do not overwrite
        // it.
        if (error.empty()) error = why;
        XML_StopParser(parser, XML_FALSE);
    }

    void add(Value v) {
        if (stack.empty()) return fail("value outside <plist>");
        Frame& top = stack.back();
        if (top.element == "plist") {
            // A second top-level value fails instead of replacing the first.
            if (!result.isNil()) return fail("more than one top-level value");
            result = std::move(v);
        } else if (top.element == "array") {
            top.container.array()->addObject(std::move(v));
        } else if (top.element == "dict") {
            if (!top.hasKey) return fail("dictionary value without a key");
            top.container.dictionary()->setObject(std::move(v), top.pendingKey);
            top.hasKey = false;
        } else {
            fail("value inside <" + top.element + ">");
        }
    }

    static void start(void* self, const XML_Char* name, const XML_Char**) {
        auto* r = static_cast<Reader*>(self);
        if (!r->error.empty()) return;  // a stopped parser may still deliver the current event
        std::string el = name;
        r->text.clear();
        if (r->stack.empty() && el != "plist") return r->fail("root element is not <plist>");
        Frame f;
        f.element = el;
        if (el == "dict" || el == "array") {
            // With a limit of N, opening container N+1 fails; the count drops again in end when a
            // dict or array closes.
            if (++r->containers > kMaxValueNesting)
                return r->fail("property list is nested deeper than " + std::to_string(kMaxValueNesting) + " levels");
            f.container = el == "dict" ? Value(NSDictionary::dictionary()) : Value(NSArray::array());
        }
        static const char* known[] = {"plist", "dict", "array", "key", "string", "integer", "real",
                                      "true", "false", "date", "data"};
        bool ok = false;
        // Unknown names fail wherever they appear, even in an allowed position.
        for (const char* k : known) ok = ok || el == k;
        if (!ok) return r->fail("unknown element <" + el + ">");
        if (!r->stack.empty()) {
            const std::string& parent = r->stack.back().element;
            // Only plist, dict and array may hold child elements; <string><b/></string> fails.
            if (parent != "plist" && parent != "dict" && parent != "array")
                return r->fail("<" + el + "> inside <" + parent + ">");
            // A dictionary's children must alternate key and value: a value needs a pending key,
            // and a key may not follow a key.
            if (parent == "dict" && el != "key" && !r->stack.back().hasKey) return r->fail("dictionary value without a key");
            if (parent == "dict" && el == "key" && r->stack.back().hasKey) return r->fail("two keys in a row");
        }
        r->stack.push_back(std::move(f));
    }

    static void end(void* self, const XML_Char*) {
        auto* r = static_cast<Reader*>(self);
        if (!r->error.empty() || r->stack.empty()) return;
        // The frame is popped before its value is added, so add stores the value into the parent.
        Frame f = std::move(r->stack.back());
        r->stack.pop_back();
        const std::string& el = f.element;
        // Leaf values see exactly the characters between their tags, with entities already decoded
        // by expat.
        std::string text = std::move(r->text);
        r->text.clear();
        if (el == "plist") {
            r->done = true;
        } else if (el == "key") {
            // A <key> always has a parent frame, because the root must be <plist>.
            r->stack.back().pendingKey = text;
            r->stack.back().hasKey = true;
        } else if (el == "dict") {
            --r->containers;
            // A dict that ends with a key still pending, such as <dict><key>a</key></dict>, fails.
            if (f.hasKey) return r->fail("key without a value");
            r->add(f.container);
        } else if (el == "array") {
            --r->containers;
            r->add(f.container);
        } else if (el == "string") {
            r->add(text);
        } else if (el == "integer") {
            char* endp = nullptr;
            errno = 0;
            // Signed is tried first; a value beyond int64 such as 18446744073709551615 falls back
            // to unsigned, while a negative value that overflows fails.
            long long v = std::strtoll(text.c_str(), &endp, 10);
            if (text.empty() || *endp || errno) {
                errno = 0;
                unsigned long long u = std::strtoull(text.c_str(), &endp, 10);
                if (text.empty() || *endp || errno || text[0] == '-') return r->fail("bad integer \"" + text + "\"");
                return r->add(NSNumber(u));
            }
            r->add(NSNumber(static_cast<int64_t>(v)));
        } else if (el == "real") {
            char* endp = nullptr;
            double v = std::strtod(text.c_str(), &endp);
            // Empty text or trailing characters after the number fail.
            if (text.empty() || *endp) return r->fail("bad real \"" + text + "\"");
            r->add(v);
        } else if (el == "true" || el == "false") {
            // The value comes from the element name; any text inside is ignored.
            r->add(el == "true");
        } else if (el == "date") {
            NSDate d;
            if (!NSDate::fromISO8601(text, d)) return r->fail("bad date \"" + text + "\"");
            r->add(d);
        } else if (el == "data") {
            auto data = NSData::dataWithBase64EncodedString(text);
            if (!data) return r->fail("bad base64 data");
            r->add(data);
        }
    }

    // expat may deliver one run of text in several pieces, so the pieces are appended.
    static void chars(void* self, const XML_Char* s, int len) { static_cast<Reader*>(self)->text.append(s, len); }
};

std::shared_ptr<NSError> plistError(NSInteger code, const std::string& why) {
    // Wraps the reason in a Cocoa-domain error under NSDebugDescription.
    return NSError::errorWithDomain(NSCocoaErrorDomain, code, NSDictionary::with({{"NSDebugDescription", why}}));
}

}  // namespace

bool NSPropertyListSerialization::propertyList(const Value& value, NSPropertyListFormat) {
    std::string scratch;
    // Validates by doing a full write into a throwaway string; the format argument is ignored.
    return writeValue(value, 0, scratch);
}

std::shared_ptr<NSData> NSPropertyListSerialization::dataWithPropertyList(const Value& value, NSPropertyListFormat format,
                                                                          NSUInteger, std::shared_ptr<NSError>* error) {
    if (format != NSPropertyListXMLFormat_v1_0) {
        if (error) *error = plistError(NSPropertyListWriteInvalidError, "only the XML format is written");
        return nullptr;
    }
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n";
    // The body is built separately, so nothing partial is returned when writing fails.
    std::string body;
    if (!writeValue(value, 0, body)) {
        if (error) *error = plistError(NSPropertyListWriteInvalidError, "value is not a property list: " + value.description());
        return nullptr;
    }
    out += body + "</plist>\n";
    return NSData::dataWithString(out);
}

Value NSPropertyListSerialization::propertyListWithData(const NSData& data, NSUInteger, NSPropertyListFormat* format,
                                                        std::shared_ptr<NSError>* error) {
    Reader r;
    r.parser = XML_ParserCreate("UTF-8");
    XML_SetUserData(r.parser, &r);
    XML_SetElementHandler(r.parser, &Reader::start, &Reader::end);
    XML_SetCharacterDataHandler(r.parser, &Reader::chars);
    // The whole buffer is parsed in one call marked final, so end-of-document errors are also
    // reported by this call.
    const bool parsed = XML_Parse(r.parser, reinterpret_cast<const char*>(data.bytes()), static_cast<int>(data.length()), XML_TRUE) ==
                        XML_STATUS_OK;
    // A stop from fail already carries its own reason; otherwise expat's message describes the
    // malformed XML.
    if (!parsed && r.error.empty()) r.error = XML_ErrorString(XML_GetErrorCode(r.parser));
    XML_ParserFree(r.parser);
    // A document that parses but has no closed <plist>, or has an empty <plist/>, still fails.
    if (r.error.empty() && (!r.done || r.result.isNil())) r.error = "no value in the property list";
    if (!r.error.empty()) {
        if (error) *error = plistError(NSPropertyListReadCorruptError, r.error);
        return {};
    }
    // The format is reported only on success.
    if (format) *format = NSPropertyListXMLFormat_v1_0;
    return r.result;
}
