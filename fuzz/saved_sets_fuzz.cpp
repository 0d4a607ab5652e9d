// The saved-capture records as the user defaults hold them ("savedSets", any JSON value): reading them, the
// lookups by every key and member, and a removal never crash, and a lookup answers a list holding the URL
// (or the list keyed by it).
#include <Foundation/Foundation.h>
#include <Foundation/NSUserDefaults.h>

#include <cstdint>
#include <cstdlib>

#include "app/SavedCapture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        vb::setLogSink([](const std::string&) {});
        char folder[] = "/tmp/saved_sets_fuzz.XXXXXX";
        if (!::mkdtemp(folder)) std::abort();
        vb::Sandbox::setRoot(folder);
        return true;
    }();
    (void)ready;
    auto bytes = NSData::dataWithBytes(data, size);
    Value records = NSJSONSerialization::JSONObjectWithData(*bytes, NSJSONReadingAllowFragments, nullptr);
    if (records.isNil()) return 0;
    try {
        NSUserDefaults::standardUserDefaults()->setObject(records, kSavedSetsKey);
    } catch (const NSException&) {
        return 0;  // JSON null and the like: no property list holds them, so no defaults file does either
    }

    auto sets = SavedCapture::getSetDict();
    if (SavedCapture::hasSavedCaptures() != (sets->count() > 0)) std::abort();
    std::vector<std::string> asked = {"assets-library://asset/asset.JPG?id=x&ext=JPG"};
    for (const auto& [key, list] : *sets) {
        asked.push_back(key);
        if (auto array = list.array())
            for (const Value& v : *array) asked.push_back(v.stringValue());
    }
    for (const auto& url : asked) {
        auto found = SavedCapture::photoSetURLsContainingURL(url);
        if (!found || sets->objectForKey(url).array()) continue;
        bool holds = false;
        for (const auto& s : *found) holds = holds || s == url;
        if (!holds) std::abort();
    }
    if (!asked.empty()) SavedCapture::deletePhotoSetContainingURL(asked.back());
    return 0;
}
