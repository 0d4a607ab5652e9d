// The web-API client's readers of server answers: the XML mapper (and the description of what it maps)
// and the form-style token parser.
#include <cstdint>
#include <string>

#include "flickrapi/FLFlickrAPIContext.h"
#include "flickrapi/FLXMLMapper.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto bytes = NSData::dataWithBytes(data, size);
    if (auto mapped = FLXMLMapper::dictionaryMappedFromXMLData(bytes)) {
        (void)mapped->description();  // as a log line of the whole answer prints it
        Value rsp = Value(mapped)["rsp"];
        (void)rsp["stat"].description();
        (void)rsp.valueForKeyPath("err.code").description();
    }
    if (auto pairs = FLParseQueryString(std::string(reinterpret_cast<const char*>(data), size)))
        (void)pairs->count();
    return 0;
}
