/*
 * Turns a byte buffer into delegate callbacks through expat. Each parse() creates and frees its
 * own expat parser, whose handlers recover this object from the user-data pointer and forward
 * events; abortParsing() reaches that parser through parser_, which is set only while parse()
 * runs.
 */
#include "Foundation/NSXMLParser.h"

#include <expat.h>

std::shared_ptr<NSXMLParser> NSXMLParser::initWithData(const std::shared_ptr<NSData>& data) {
    auto p = std::make_shared<NSXMLParser>();
    // Null data becomes empty data, so parse() always has a buffer.
    p->data_ = data ? data : NSData::data();
    return p;
}

void NSXMLParser::abortParsing() {
    aborted_ = true;
    // Usable from a delegate callback; the flag mutes any events expat still delivers after the
    // stop.
    if (parser_) XML_StopParser(static_cast<XML_Parser>(parser_), XML_FALSE);
}

bool NSXMLParser::parse() {
    XML_Parser parser = XML_ParserCreate("UTF-8");
    parser_ = parser;
    aborted_ = false;
    error_.reset();
    // Held until return, so the object outlives callbacks in which the delegate drops its own
    // references.
    auto keep = self<NSXMLParser>();
    XML_SetUserData(parser, this);
    XML_SetElementHandler(
        parser,
        [](void* self, const XML_Char* name, const XML_Char** attrs) {
            auto* me = static_cast<NSXMLParser*>(self);
            if (me->aborted_) return;
            std::map<std::string, std::string> attributes;
            for (int i = 0; attrs && attrs[i]; i += 2) attributes[attrs[i]] = attrs[i + 1];
            if (auto d = me->delegate_.lock()) d->didStartElement(*me, name, attributes);
        },
        [](void* self, const XML_Char* name) {
            auto* me = static_cast<NSXMLParser*>(self);
            if (me->aborted_) return;
            if (auto d = me->delegate_.lock()) d->didEndElement(*me, name);
        });
    XML_SetCharacterDataHandler(parser, [](void* self, const XML_Char* s, int len) {
        auto* me = static_cast<NSXMLParser*>(self);
        if (me->aborted_) return;
        // A single text node can arrive split over several calls.
        if (auto d = me->delegate_.lock()) d->foundCharacters(*me, std::string(s, static_cast<size_t>(len)));
    });
    if (auto d = delegate_.lock()) d->parserDidStartDocument(*this);
    // The whole buffer goes in one final call; the line number is read before the parser is freed.
    const bool ok = XML_Parse(parser, reinterpret_cast<const char*>(data_->bytes()), static_cast<int>(data_->length()), XML_TRUE) ==
                    XML_STATUS_OK;
    line_ = static_cast<NSInteger>(XML_GetCurrentLineNumber(parser));
    if (!ok || aborted_) {
        const std::string why = aborted_ ? "parsing aborted" : XML_ErrorString(XML_GetErrorCode(parser));
        error_ = NSError::errorWithDomain(NSXMLParserErrorDomain, aborted_ ? 512 : static_cast<NSInteger>(XML_GetErrorCode(parser)),
                                          NSDictionary::with({{NSLocalizedDescriptionKey, why}, {"line", line_}}));
    }
    XML_ParserFree(parser);
    parser_ = nullptr;
    // The delegate gets parseErrorOccurred or parserDidEndDocument, never both; an abort counts as
    // an error with code 512.
    if (error_) {
        if (auto d = delegate_.lock()) d->parseErrorOccurred(*this, error_);
        return false;
    }
    if (auto d = delegate_.lock()) d->parserDidEndDocument(*this);
    return true;
}
