// What the web view shows of a page: no scripts and no style sheets, only its title and text.
//
//   auto page = vb::readWebPageText("<title>Sign in</title><p>Allow access?</p><a href=\"/ok\">Allow</a>");
//   // page.title == "Sign in", page.lines == {"Allow access?", "Allow"}, page.links == {{"Allow", "/ok"}}
//
// Tags are dropped and entities decoded (the common named ones and numeric ones; an unknown or unterminated
// one stays as written). White space runs fold to one space. Block elements (paragraphs, headings, list
// items, table rows, line breaks, ...) start new lines; empty lines are dropped. Script and style contents
// are never shown. A button, or a submit input, shows as its label in brackets, "[Allow]"; a text field as
// its placeholder in brackets. Links keep their text in the line they stand in.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vb {

struct WebPageLink {
    std::string text;  // as shown, white space folded
    // As written in the page (entities decoded). A button's is its form's action, followed, when the form
    // is sent by GET, by its hidden fields as the query.
    std::string href;
    bool operator==(const WebPageLink&) const = default;
};

struct WebPageText {
    std::string title;               // the first <title>, "" when there is none
    std::vector<std::string> lines;  // the body's text, one entry per block
    std::vector<WebPageLink> links;  // links and buttons in page order
};

WebPageText readWebPageText(std::string_view html);

}  // namespace vb
