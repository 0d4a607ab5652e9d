/*
 * Provides a social compose sheet controller, registered with the runtime during static
 * initialization, that collects text, images and URLs and, when it appears, both fills a local
 * sheet view and asks the device presenter to show a compose presentation. Availability per
 * service type is a process-wide map behind a mutex, written only by setAvailableForServiceType.
 * While a presentation is outstanding (presentation_ non-zero) the content setters refuse changes.
 * The presenter's answer goes to answered, which clears the presentation, dismisses the controller
 * and calls the completion with Done for Post and Cancelled otherwise.
 */
#include <Social/SLComposeViewController.h>

#include <UIKit/UIColor.h>
#include <UIKit/UIFont.h>
#include <UIKit/UIImageView.h>
#include <UIKit/UILabel.h>

#include <map>
#include <mutex>

#include "Foundation/NSArray.h"
#include "Foundation/NSDictionary.h"
#include "device/Presenter.h"

namespace {

// Runs once during static initialization, registering UIKit's classes before this one, which names
// UIViewController as its superclass.
const bool registered = [] {
    UIKitRegisterClasses();
    objc_registerNativeClass<SLComposeViewController>("SLComposeViewController", NSClassFromString("UIViewController"));
    return true;
}();

std::mutex gAccountsMutex;
std::map<std::string, bool> gAccounts;

// Null for any type outside the four known services; the factory uses that to refuse unknown
// types, and the sheet falls back to the raw type string.
const char* serviceName(const std::string& type) {
    if (type == SLServiceTypeTwitter) return "Twitter";
    if (type == SLServiceTypeFacebook) return "Facebook";
    if (type == SLServiceTypeSinaWeibo) return "Sina Weibo";
    if (type == SLServiceTypeTencentWeibo) return "Tencent Weibo";
    return nullptr;
}

std::shared_ptr<UILabel> makeLabel(const std::string& text, const std::shared_ptr<UIFont>& font,
                                   const std::shared_ptr<UIColor>& color, NSTextAlignment alignment) {
    auto label = std::make_shared<UILabel>(CGRectZero);
    label->setText(text);
    label->setFont(font);
    label->setTextColor(color);
    label->setTextAlignment(alignment);
    return label;
}

// A white card over the dimmed screen: the service's name between Cancel and Post, then the text
// beside a thumbnail of the first image.
class ComposeSheetView : public UIView {
public:
    using UIView::UIView;

    void build(const std::string& service) {
        setBackgroundColor(UIColor::colorWithWhite(0, 0.4));
        card = UIView::initWithFrame(CGRectZero);
        card->setBackgroundColor(UIColor::whiteColor());
        card->layer()->setCornerRadius(8);
        addSubview(card);
        auto blue = UIColor::colorWithRed(0, 0.48, 1, 1);
        cancel = makeLabel("Cancel", UIFont::systemFontOfSize(16), blue, NSTextAlignmentLeft);
        post = makeLabel("Post", UIFont::boldSystemFontOfSize(16), blue, NSTextAlignmentRight);
        title = makeLabel(service, UIFont::boldSystemFontOfSize(17), UIColor::blackColor(), NSTextAlignmentCenter);
        rule = UIView::initWithFrame(CGRectZero);
        rule->setBackgroundColor(UIColor::colorWithWhite(0.8, 1));
        text = makeLabel("", UIFont::systemFontOfSize(15), UIColor::blackColor(), NSTextAlignmentLeft);
        text->setNumberOfLines(0);
        thumbnail = UIImageView::initWithFrame(CGRectZero);
        thumbnail->setContentMode(UIViewContentModeScaleAspectFit);
        for (const auto& v : std::vector<std::shared_ptr<UIView>>{cancel, post, title, rule, text, thumbnail}) card->addSubview(v);
    }

    void layoutSubviews() override {
        UIView::layoutSubviews();
        // Worked numbers for bounds 320 wide with an image: card width 300, Post at x 208, the
        // title 116 wide at x 92, the thumbnail 80 square at x 208, and the text 188 wide (300 -
        // 24 - 88) with its height capped at 140.
        const CGFloat width = std::max<CGFloat>(0, bounds().size.width - 20);
        card->setFrame(CGRectMake(10, 40, width, 200));
        cancel->setFrame(CGRectMake(12, 10, 80, 24));
        post->setFrame(CGRectMake(width - 92, 10, 80, 24));
        title->setFrame(CGRectMake(92, 10, std::max<CGFloat>(0, width - 184), 24));
        rule->setFrame(CGRectMake(0, 44, width, 1));
        // Without an image the thumbnail gets zero size and the text takes the card's width less
        // its two 12-point margins.
        const CGFloat thumb = thumbnail->image() ? 80 : 0;
        const CGFloat textWidth = std::max<CGFloat>(0, width - 24 - (thumb ? thumb + 8 : 0));
        CGSize fit = text->sizeThatFits(CGSizeMake(textWidth, 140));
        text->setFrame(CGRectMake(12, 54, textWidth, std::min<CGFloat>(fit.height, 140)));
        thumbnail->setFrame(CGRectMake(width - 12 - thumb, 54, thumb, thumb));
    }

    std::shared_ptr<UIView> card, rule;
    std::shared_ptr<UILabel> cancel, post, title, text;
    std::shared_ptr<UIImageView> thumbnail;
};

}  // namespace

Class SLComposeViewController::objcClass() {
    (void)registered;
    return NSClassFromString("SLComposeViewController");
}

bool SLComposeViewController::isAvailableForServiceType(const std::string& serviceType) {
    std::lock_guard lock(gAccountsMutex);
    auto it = gAccounts.find(serviceType);
    // A service type never set counts as unavailable.
    return it != gAccounts.end() && it->second;
}

void SLComposeViewController::setAvailableForServiceType(const std::string& serviceType, bool available) {
    std::lock_guard lock(gAccountsMutex);
    gAccounts[serviceType] = available;
}

std::shared_ptr<SLComposeViewController> SLComposeViewController::composeViewControllerForServiceType(
    const std::string& serviceType) {
    (void)registered;
    if (!serviceName(serviceType)) return nullptr;
    return std::make_shared<SLComposeViewController>(serviceType);
}

SLComposeViewController::SLComposeViewController(std::string serviceType) : serviceType_(std::move(serviceType)) {}

bool SLComposeViewController::setInitialText(const std::string& text) {
    // Content is frozen while a presentation is showing; false tells the caller the change was
    // ignored.
    if (presentation_) return false;
    text_ = text;
    return true;
}

bool SLComposeViewController::addImage(const std::shared_ptr<UIImage>& image) {
    // A null image is refused as well.
    if (presentation_ || !image) return false;
    images_.push_back(image);
    return true;
}

bool SLComposeViewController::removeAllImages() {
    if (presentation_) return false;
    images_.clear();
    return true;
}

bool SLComposeViewController::addURL(const std::shared_ptr<NSURL>& url) {
    if (presentation_ || !url) return false;
    urls_.push_back(url);
    return true;
}

bool SLComposeViewController::removeAllURLs() {
    if (presentation_) return false;
    urls_.clear();
    return true;
}

void SLComposeViewController::loadView() {
    auto view = std::make_shared<ComposeSheetView>(CGRectZero);
    const char* name = serviceName(serviceType_);
    view->build(name ? name : serviceType_);
    setView(view);
}

void SLComposeViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    // A repeated appearance while the sheet is still presented does not show it again.
    if (presentation_) return;
    if (auto sheet = std::dynamic_pointer_cast<ComposeSheetView>(view())) {
        sheet->text->setText(text_);
        sheet->thumbnail->setImage(images_.empty() ? nullptr : images_.front());
        sheet->setNeedsLayout();
    }
    auto images = NSArray::array();
    // Images go into the details as objects and URLs as their absolute strings.
    for (const auto& i : images_) images->addObject(Value(std::static_pointer_cast<NSObject>(i)));
    auto urls = NSArray::array();
    for (const auto& u : urls_) urls->addObject(u->absoluteString());
    device::Presentation p;
    p.kind = device::PresentationKind::ComposeSheet;
    const char* name = serviceName(serviceType_);
    p.title = name ? name : serviceType_;
    p.message = text_;
    p.buttons = {"Cancel", "Post"};
    p.cancelButtonIndex = 0;
    p.details = NSDictionary::with({{"serviceType", serviceType_}, {"text", text_}, {"images", images}, {"URLs", urls},
                                    {"available", isAvailableForServiceType(serviceType_)}});
    // The callback keeps only a weak reference, so an answer that arrives after the controller is
    // gone is dropped.
    std::weak_ptr<SLComposeViewController> weak = self<SLComposeViewController>();
    presentation_ = device::Presenter::shared().show(p, [weak](const device::PresentationAnswer& a) {
        auto me = weak.lock();
        if (!me) return;
        // Only a button answer at index 1, Post, counts as Done; any other answer kind or button
        // counts as Cancelled.
        bool post = a.kind == device::PresentationAnswer::Kind::Button && a.buttonIndex == 1;
        me->answered(post ? SLComposeViewControllerResultDone : SLComposeViewControllerResultCancelled);
    });
}

void SLComposeViewController::answered(SLComposeViewControllerResult result) {
    // Cleared first so the setters accept changes again and viewDidDisappear does not dismiss the
    // presentation a second time.
    presentation_ = 0;
    // keep holds a strong reference to this controller through the dismissal and the completion
    // call.
    auto keep = self<SLComposeViewController>();
    if (auto presenter = presentingViewController()) presenter->dismissViewControllerAnimated(true);
    if (completion_) completion_(result);
}

void SLComposeViewController::viewDidDisappear(bool animated) {
    UIViewController::viewDidDisappear(animated);
    // Disappearing while a presentation is still open takes it down without calling the
    // completion.
    if (presentation_) device::Presenter::shared().dismiss(presentation_);
    presentation_ = 0;
}
