// Activities of the share sheet: the platform's activity types, and the base of a program's own activity,
// which the sheet offers after the platform's when it can run with the sheet's items.
//
//   class SaveToAlbum : public UIActivity {
//       std::string activityType() const override { return "save.album"; }
//       std::string activityTitle() const override { return "Save to Album"; } };
#pragma once

#include <Foundation/Foundation.h>

#include <string>
#include <vector>

inline constexpr const char* UIActivityTypePostToFacebook = "com.apple.UIKit.activity.PostToFacebook";
inline constexpr const char* UIActivityTypePostToTwitter = "com.apple.UIKit.activity.PostToTwitter";
inline constexpr const char* UIActivityTypeMessage = "com.apple.UIKit.activity.Message";
inline constexpr const char* UIActivityTypeMail = "com.apple.UIKit.activity.Mail";
inline constexpr const char* UIActivityTypePrint = "com.apple.UIKit.activity.Print";
inline constexpr const char* UIActivityTypeCopyToPasteboard = "com.apple.UIKit.activity.CopyToPasteboard";
inline constexpr const char* UIActivityTypeAssignToContact = "com.apple.UIKit.activity.AssignToContact";
inline constexpr const char* UIActivityTypeSaveToCameraRoll = "com.apple.UIKit.activity.SaveToCameraRoll";

class UIActivity : public NSObject {
public:
    virtual std::string activityType() const = 0;
    virtual std::string activityTitle() const = 0;
    virtual bool canPerformWithActivityItems(const std::vector<Value>&) const { return true; }
    virtual void prepareWithActivityItems(const std::vector<Value>&) {}
    virtual void performActivity() {}
};
