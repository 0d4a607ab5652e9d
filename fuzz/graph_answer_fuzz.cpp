// The graph client's readers of answers and callback URLs: JSON decoding into graph objects read all the
// way down, error categorisation of the parsed answer, query parsing, and URL coding that round-trips.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>

#include "Foundation/NSError.h"
#include "facebook/FBError.h"
#include "facebook/FBErrorUtility.h"
#include "facebook/FBGraphObject.h"
#include "facebook/FBSafeCollections.h"
#include "facebook/FBSettings.h"
#include "facebook/FBUtility.h"

namespace {

void readAll(const Value& value) {
    if (auto object = value.objectAs<FBGraphObject>()) {
        for (const std::string& key : object->keyEnumerator()) {
            readAll(object->objectForKey(key));
            if (!(object->objectForKey(key).object() == object->objectForKey(key).object())) std::abort();
        }
        FBSafeCollections::stringForKey("name", value);
    } else if (auto array = value.objectAs<FBGraphObjectArray>()) {
        for (NSUInteger i = 0; i < array->count(); ++i) readAll(array->objectAtIndex(i));
        FBSafeCollections::dictionaryAtIndex(0, value);
    } else if (value.dictionary() || value.array()) {
        std::abort();  // every container read through a wrapper comes back wrapped
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        FBSettings::setLoggingBehavior(std::set<std::string>{});
        return true;
    }();
    (void)quiet;
    const std::string text(reinterpret_cast<const char*>(data), size);

    const Value parsed = FBUtility::simpleJSONDecode(text);
    if (parsed) {
        readAll(FBGraphObject::graphObjectWrappingObject(parsed));
        const auto error = NSError::errorWithDomain(FacebookSDKDomain, FBErrorHTTPError,
                                                    NSDictionary::with({{FBErrorParsedJSONResponseKey, parsed}}));
        std::optional<std::string> message;
        bool notify = false;
        int code = 0, subcode = 0;
        FBErrorUtility::fberrorGetCodeValueForError(error, 1, &code, &subcode);
        FBErrorUtility::fberrorCategoryFromError(error, code, subcode, &message, &notify);
        FBErrorUtility::jsonDictionaryForError(error);
    }

    const auto query = FBUtility::dictionaryByParsingURLQueryPart(text);
    FBUtility::stringBySerializingQueryParameters(query);
    if (auto url = NSURL::URLWithString(text)) FBUtility::queryParamsDictionaryFromFBURL(url);

    // Decoding what was encoded gives the text back whenever the text is UTF-8.
    const std::string encoded = FBUtility::stringByURLEncodingString(text);
    const std::string decoded = FBUtility::stringByURLDecodingString(encoded);
    if (decoded != text && decoded != encoded) std::abort();
    return 0;
}
