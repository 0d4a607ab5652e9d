// The appearance proxy of a bar class (navigation bar, toolbar, bar button item): every setter is
// recorded as its selector in call order, and nothing else happens. Also the bar enums those setters take.
//
//   UINavigationBar::appearance()->setBarTintColor(UIColor::blackColor());
//   UINavigationBar::appearance()->recordedCalls();  // {"setBarTintColor:"}
#pragma once

#include <Foundation/Foundation.h>
#include <UIKit/UIColor.h>
#include <UIKit/UIImage.h>

#include <memory>
#include <string>
#include <vector>

// Keys of text attribute dictionaries (a UIColor and a UIFont object).
inline constexpr const char* NSForegroundColorAttributeName = "NSColor";
inline constexpr const char* NSFontAttributeName = "NSFont";

enum UIBarStyle : NSInteger { UIBarStyleDefault = 0, UIBarStyleBlack = 1, UIBarStyleBlackOpaque = 1, UIBarStyleBlackTranslucent = 2 };
enum UIBarMetrics : NSInteger {
    UIBarMetricsDefault = 0,
    UIBarMetricsCompact = 1,
    UIBarMetricsLandscapePhone = 1,
    UIBarMetricsDefaultPrompt = 101,
    UIBarMetricsCompactPrompt = 102,
};
enum UIBarPosition : NSInteger { UIBarPositionAny = 0, UIBarPositionBottom = 1, UIBarPositionTop = 2, UIBarPositionTopAttached = 3 };
typedef UIBarPosition UIToolbarPosition;
inline constexpr UIBarPosition UIToolbarPositionAny = UIBarPositionAny;

class UIAppearance : public NSObject {
public:
    void setTintColor(const std::shared_ptr<UIColor>&) { calls_.push_back("setTintColor:"); }
    void setBarTintColor(const std::shared_ptr<UIColor>&) { calls_.push_back("setBarTintColor:"); }
    void setBarStyle(UIBarStyle) { calls_.push_back("setBarStyle:"); }
    void setTranslucent(bool) { calls_.push_back("setTranslucent:"); }
    void setShadowImage(const std::shared_ptr<UIImage>&) { calls_.push_back("setShadowImage:"); }
    void setBackgroundImage(const std::shared_ptr<UIImage>&, UIBarMetrics) { calls_.push_back("setBackgroundImage:forBarMetrics:"); }
    void setBackgroundImage(const std::shared_ptr<UIImage>&, UIBarPosition, UIBarMetrics) {
        calls_.push_back("setBackgroundImage:forToolbarPosition:barMetrics:");
    }
    void setTitleTextAttributes(const std::shared_ptr<NSDictionary>&) { calls_.push_back("setTitleTextAttributes:"); }
    const std::vector<std::string>& recordedCalls() const { return calls_; }
    void clearRecordedCalls() { calls_.clear(); }

private:
    std::vector<std::string> calls_;
};
