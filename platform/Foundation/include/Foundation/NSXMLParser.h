// An event-driven XML parser (expat underneath) calling its delegate as the document is read.
//
//   auto parser = NSXMLParser::initWithData(body);      parser->setDelegate(mapper);
//   if (!parser->parse()) NSLog("%@", parser->parserError()->localizedDescription());
//   // delegate: didStartElement(name, attributes), foundCharacters (may come in pieces), didEndElement
#pragma once

#include <map>
#include <memory>
#include <string>

#include "Foundation/NSData.h"
#include "Foundation/NSError.h"

class NSXMLParser;

inline constexpr const char* NSXMLParserErrorDomain = "NSXMLParserErrorDomain";

// Optional operations answer "not implemented" (false) by default.
class NSXMLParserDelegate {
public:
    virtual ~NSXMLParserDelegate() = default;
    virtual bool parserDidStartDocument(NSXMLParser&) { return false; }
    virtual bool parserDidEndDocument(NSXMLParser&) { return false; }
    // Attributes in a map (their document order is not kept, as on the platform).
    virtual bool didStartElement(NSXMLParser&, const std::string& /*elementName*/,
                                 const std::map<std::string, std::string>& /*attributes*/) {
        return false;
    }
    virtual bool didEndElement(NSXMLParser&, const std::string& /*elementName*/) { return false; }
    virtual bool foundCharacters(NSXMLParser&, const std::string& /*text*/) { return false; }
    virtual bool parseErrorOccurred(NSXMLParser&, const std::shared_ptr<NSError>&) { return false; }
};

inline const bool kNSXMLParserDelegateOperations =
    objc_declareOptionalOperation<&NSXMLParserDelegate::parserDidStartDocument>("parserDidStartDocument:") &&
    objc_declareOptionalOperation<&NSXMLParserDelegate::parserDidEndDocument>("parserDidEndDocument:") &&
    objc_declareOptionalOperation<&NSXMLParserDelegate::didStartElement>(
        "parser:didStartElement:namespaceURI:qualifiedName:attributes:") &&
    objc_declareOptionalOperation<&NSXMLParserDelegate::didEndElement>("parser:didEndElement:namespaceURI:qualifiedName:") &&
    objc_declareOptionalOperation<&NSXMLParserDelegate::foundCharacters>("parser:foundCharacters:") &&
    objc_declareOptionalOperation<&NSXMLParserDelegate::parseErrorOccurred>("parser:parseErrorOccurred:");

class NSXMLParser : public NSObject {
public:
    static std::shared_ptr<NSXMLParser> initWithData(const std::shared_ptr<NSData>& data);
    // Not retained.
    void setDelegate(const std::shared_ptr<NSXMLParserDelegate>& delegate) { delegate_ = delegate; }
    // Reads the whole document; false with parserError() set when it is not well-formed or aborted.
    // External entities are never loaded.
    bool parse();
    // Stops the parse from inside a delegate call; parse() then returns false.
    void abortParsing();
    const std::shared_ptr<NSError>& parserError() const { return error_; }
    NSInteger lineNumber() const { return line_; }

private:
    std::shared_ptr<NSData> data_;
    std::weak_ptr<NSXMLParserDelegate> delegate_;
    std::shared_ptr<NSError> error_;
    NSInteger line_ = 0;
    void* parser_ = nullptr;  // the expat parser while parse() runs
    bool aborted_ = false;
};
