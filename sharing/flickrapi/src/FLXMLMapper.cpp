/*
 * Turns an XML document into nested dictionaries by listening to a parser's callbacks. Each
 * element becomes a dictionary of its attributes stored under its name in the parent, its text is
 * collected under "_text", and repeated siblings become arrays. A stack of parents tracks where
 * the next element goes. Structural problems raise an exception inside a callback, which is caught
 * there and aborts the parse, so a failed run yields null and keeps the reason in failureReason_.
 */
#include "flickrapi/FLXMLMapper.h"

#include "Foundation/NSArray.h"
#include "Foundation/NSException.h"

std::shared_ptr<NSDictionary> FLXMLMapper::dictionaryMappedFromXMLData(const std::shared_ptr<NSData>& data) {
    return init()->runWithData(data);
}

std::shared_ptr<FLXMLMapper> FLXMLMapper::init() { return std::make_shared<FLXMLMapper>(); }

std::shared_ptr<NSDictionary> FLXMLMapper::runWithData(const std::shared_ptr<NSData>& data) {
    // All state is reset so one mapper can run again. Null data is parsed as empty data.
    result_ = NSDictionary::dictionary();
    current_ = result_;
    stack_.clear();
    lastElementName_.reset();
    failureReason_.clear();
    auto parser = NSXMLParser::initWithData(data ? data : NSData::data());
    parser->setDelegate(std::static_pointer_cast<FLXMLMapper>(shared_from_this()));
    if (!parser->parse()) {
        // The reason from an exception takes precedence over the parser's own error.
        if (failureReason_.empty() && parser->parserError()) failureReason_ = parser->parserError()->localizedDescription();
        result_.reset();
    }
    current_.reset();
    stack_.clear();
    return result_;
}

// The mapping throws as its design says; the throw is caught here, inside the parser's callback, so it
// never unwinds through the C parser: the parse is stopped and fails instead.
template <class Body>
static bool guarded(NSXMLParser& parser, std::string& reason, Body&& body) {
    try {
        body();
    } catch (const NSException& e) {
        reason = e.reason();
        parser.abortParsing();
    }
    // Always returns true; stopping is done through abortParsing.
    return true;
}

bool FLXMLMapper::didStartElement(NSXMLParser& parser, const std::string& elementName,
                                  const std::map<std::string, std::string>& attributes) {
    return guarded(parser, failureReason_, [&] { startElement(elementName, attributes); });
}

bool FLXMLMapper::didEndElement(NSXMLParser& parser, const std::string&) {
    return guarded(parser, failureReason_, [&] { endElement(); });
}

// Text arrives in pieces and is appended, so text on both sides of a child element is joined in
// the parent's _text.
bool FLXMLMapper::foundCharacters(NSXMLParser&, const std::string& text) {
    if (!current_) return true;
    Value existing = (*current_)["_text"];
    current_->setObject((existing.string() ? *existing.string() : std::string()) + text, "_text");
    return true;
}

void FLXMLMapper::startElement(const std::string& name, const std::map<std::string, std::string>& attributes) {
    if (!current_) return;
    // The depth is checked before adding, so at most kFLXMLMapperMaxDepth elements are open at
    // once.
    if (stack_.size() >= kFLXMLMapperMaxDepth)
        NSException::raise(FLXMLMapperException, "XML nested deeper than %lu elements",
                           static_cast<unsigned long>(kFLXMLMapperMaxDepth));
    auto element = NSDictionary::dictionary();
    for (const auto& [k, v] : attributes) element->setObject(v, k);

    // A name already present turns into an array: a dictionary becomes a two-element array, and an
    // array grows. A string there, such as a parent attribute of the same name, raises.
    Value existing = (*current_)[name];
    if (!existing.isNil()) {
        if (auto array = existing.array()) {
            array->addObject(element);
        } else if (auto dictionary = existing.dictionary()) {
            current_->setObject(NSArray::with({dictionary, element}), name);
        } else {
            NSException::raise(FLXMLMapperException, "Faulty XML structure");
        }
    } else if (lastElementName_ && lastElementName_->size() > name.size() && lastElementName_->rfind(name, 0) == 0 &&
               lastElementName_->back() == 's') {
        current_->setObject(NSArray::with({element}), name);
    } else {
        current_->setObject(element, name);
    }
    stack_.push_back(current_);
    current_ = element;
    lastElementName_ = name;  // deliberately not restored when the element ends
}

void FLXMLMapper::endElement() {
    // A close with no open element raises rather than popping an empty stack.
    if (stack_.empty()) NSException::raise(FLXMLMapperException, "Unbalanced XML element tag closing");
    current_ = stack_.back();
    stack_.pop_back();
}

// Text of a mapped element, or an empty string when it has none.
std::string textContent(const NSDictionary& element) {
    Value text = element["_text"];
    return text.string() ? *text.string() : std::string();
}
