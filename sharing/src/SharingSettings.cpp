/*
 * Loads the sharing service settings from the SharingSettings property list in the main bundle and
 * keeps one process-wide copy behind a mutex. current() fills the copy from the bundle on first
 * use. setCurrent() replaces it, and reset() empties it so that the next current() reads the
 * bundle again.
 */
#include "sharing/SharingSettings.h"

#include <Foundation/Foundation.h>
#include <Foundation/NSPropertyListSerialization.h>

#include <mutex>
#include <optional>

namespace {

std::mutex& settingsMutex() {
    static std::mutex m;
    return m;
}
std::optional<SharingSettings>& slot() {
    static std::optional<SharingSettings> s;
    return s;
}

}  // namespace

SharingSettings SharingSettings::fromBundle() {
    SharingSettings s;
    const std::string path = NSBundle::mainBundle()->pathForResource("SharingSettings", "plist");
    // A file that is not found, or one whose root is not a dictionary, returns default-constructed
    // settings after a log line.
    if (path.empty()) {
        NSLog("Sharing settings file not found in the bundle");
        return s;
    }
    auto data = NSData::dataWithContentsOfFile(path);
    std::shared_ptr<NSError> error;
    const Value plist = data ? NSPropertyListSerialization::propertyListWithData(*data, 0, nullptr, &error) : Value();
    auto dict = plist.dictionary();
    if (!dict) {
        NSLog("Sharing settings file %@ is not a dictionary", path);
        return s;
    }
    auto text = [&](const char* key) { return dict->objectForKey(key).stringValue(); };
    s.feedbackPageAddress = text("FeedbackPageAddress");
    s.storeHost = text("StoreHost");
    s.storeIdentifier = text("StoreIdentifier");
    s.flickrAPIKey = text("FlickrAPIKey");
    s.flickrSharedSecret = text("FlickrSharedSecret");
    s.flickrRESTEndpoint = text("FlickrRESTEndpoint");
    s.flickrUploadEndpoint = text("FlickrUploadEndpoint");
    s.flickrAuthEndpoint = text("FlickrAuthEndpoint");
    s.instagramClientID = text("InstagramClientID");
    s.instagramWebBase = text("InstagramWebBase");
    s.instagramAPIBase = text("InstagramAPIBase");
    return s;
}

const SharingSettings& SharingSettings::current() {
    std::lock_guard lock(settingsMutex());
    if (!slot()) slot() = fromBundle();
    // The reference points into the shared slot: reset() destroys what it refers to and
    // setCurrent() overwrites it, and the lock covers only the load, not the caller's later reads.
    return *slot();
}

void SharingSettings::setCurrent(const SharingSettings& settings) {
    std::lock_guard lock(settingsMutex());
    slot() = settings;
}

void SharingSettings::reset() {
    std::lock_guard lock(settingsMutex());
    slot().reset();
}
