// The event-driven XML parser with a delegate that keeps what it is told, as the web-API clients do.
#include <Foundation/Foundation.h>

#include <cstdint>

namespace {

// Keeps a slash-joined trail of open elements and a running text of attribute keys, values and
// characters, so every callback's strings are read and stored.
class Collector : public NSXMLParserDelegate {
public:
    bool didStartElement(NSXMLParser&, const std::string& name, const std::map<std::string, std::string>& attributes) override {
        path += "/" + name;
        for (const auto& [k, v] : attributes) text += k + v;
        return true;
    }
    bool didEndElement(NSXMLParser&, const std::string&) override {
        // Each end drops the last "/name" segment, so after <a><b></b> the path is back to "/a".
        path.erase(path.rfind('/'));
        return true;
    }
    bool foundCharacters(NSXMLParser&, const std::string& s) override {
        text += s;
        // Clearing once the text passes 65536 characters keeps a long run of character data from
        // growing memory without bound.
        if (text.size() > 1 << 16) text.clear();
        return true;
    }
    std::string path, text;
};

}  // namespace

// The local shared pointer keeps the delegate alive for the whole parse.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto parser = NSXMLParser::initWithData(NSData::dataWithBytes(data, size));
    auto collector = std::make_shared<Collector>();
    parser->setDelegate(collector);
    parser->parse();
    return 0;
}
