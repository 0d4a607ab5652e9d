// Pasteboards in memory: the general one and named ones, holding data per type.
//
//   auto board = UIPasteboard::pasteboardWithName("fb_app_attribution", true);
//   board->setData(NSData::dataWithString(appId), "com.facebook.Facebook.FBAppBridgeType");
//   auto data = board->dataForPasteboardType("com.facebook.Facebook.FBAppBridgeType");
#pragma once

#include <Foundation/Foundation.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

inline constexpr const char* UIPasteboardNameGeneral = "com.apple.UIKit.pboard.general";
inline constexpr const char* UIPasteboardTypeUTF8PlainText = "public.utf8-plain-text";
inline constexpr const char* UIPasteboardTypeURL = "public.url";

class UIPasteboard : public NSObject {
public:
    static std::shared_ptr<UIPasteboard> generalPasteboard();
    // The named pasteboard; with create, made when absent (otherwise null).
    static std::shared_ptr<UIPasteboard> pasteboardWithName(const std::string& name, bool create);
    static std::shared_ptr<UIPasteboard> pasteboardWithUniqueName();
    static void removePasteboardWithName(const std::string& name);
    // Stand-in: forgets every pasteboard (between tests).
    static void resetAll();

    explicit UIPasteboard(std::string name) : name_(std::move(name)) {}
    const std::string& name() const { return name_; }
    bool isPersistent() const { return persistent_; }
    void setPersistent(bool p) { persistent_ = p; }

    // Replaces the contents with one item of this type (null data clears).
    void setData(const std::shared_ptr<NSData>& data, const std::string& type);
    // A copy; null when the type is absent.
    std::shared_ptr<NSData> dataForPasteboardType(const std::string& type) const;
    void setValue(const Value& value, const std::string& type);
    Value valueForPasteboardType(const std::string& type) const;
    std::vector<std::string> pasteboardTypes() const;
    bool containsPasteboardTypes(const std::vector<std::string>& types) const;
    NSInteger changeCount() const;

    std::string string() const;
    void setString(const std::string& s);
    std::shared_ptr<NSURL> URL() const;
    void setURL(const std::shared_ptr<NSURL>& url);

private:
    std::string name_;
    bool persistent_ = false;
    mutable std::mutex mutex_;
    std::map<std::string, Value> items_;
    NSInteger changeCount_ = 0;
};
