// Maps an XML answer onto nested dictionaries: attributes become entries, text gathers under "_text",
// repeated children become arrays, and the first child of a plural element ("photo" in "photos") is an
// array from the start.
//
//   auto mapped = FLXMLMapper::dictionaryMappedFromXMLData(body);   // null for XML that does not map
//   std::string id = textContent(*mapped["rsp"]["photoid"].dictionary());
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/NSData.h"
#include "Foundation/NSDictionary.h"
#include "Foundation/NSXMLParser.h"

inline constexpr const char* FLXMLMapperException = "FLXMLMapperException";
// Elements nest at most this deep. Each maps to a dictionary, at most inside an array of its own, so
// the mapped value stays within the nesting every reader and writer of values accepts.
inline constexpr size_t kFLXMLMapperMaxDepth = kMaxValueNesting / 2;

class FLXMLMapper : public NSObject, public NSXMLParserDelegate {
public:
    // The mapped document, or null when it is not well-formed or its structure does not map.
    static std::shared_ptr<NSDictionary> dictionaryMappedFromXMLData(const std::shared_ptr<NSData>& data);

    static std::shared_ptr<FLXMLMapper> init();
    // Parses data into resultantDictionary(); null when it fails. A structure that does not map ends the
    // parse at once (the reason is kept in failureReason()) instead of throwing through the parser.
    std::shared_ptr<NSDictionary> runWithData(const std::shared_ptr<NSData>& data);
    const std::shared_ptr<NSDictionary>& resultantDictionary() const { return result_; }
    // "Faulty XML structure", "Unbalanced XML element tag closing", "XML nested deeper than 256
    // elements", or the parser's error text.
    const std::string& failureReason() const { return failureReason_; }

    bool didStartElement(NSXMLParser& parser, const std::string& elementName,
                         const std::map<std::string, std::string>& attributes) override;
    bool didEndElement(NSXMLParser& parser, const std::string& elementName) override;
    bool foundCharacters(NSXMLParser& parser, const std::string& text) override;

private:
    void startElement(const std::string& name, const std::map<std::string, std::string>& attributes);
    void endElement();

    std::shared_ptr<NSDictionary> result_, current_;
    std::vector<std::shared_ptr<NSDictionary>> stack_;
    std::optional<std::string> lastElementName_;
    std::string failureReason_;
};

// The "_text" entry of a mapped element ("" when it has none).
std::string textContent(const NSDictionary& element);
