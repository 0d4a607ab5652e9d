// A web view without an HTML engine: it asks its delegate about every navigation, fetches http and https
// pages over URL loading on the main run loop, and reports each load's start and end. No script ever runs.
//
//   auto web = UIWebView::initWithFrame(CGRectMake(0, 0, 320, 480));  web->setDelegate(signIn);
//   web->loadRequest(NSURLRequest::requestWithURL(NSURL::URLWithString(server.url("/authorize"))));
//   runUntilIdle();   // signIn heard shouldStartLoadWithRequest, webViewDidStartLoad, then finish or failure
//
// A load, once its first navigation is allowed, reports webViewDidStartLoad and then exactly one of
// webViewDidFinishLoad or didFailLoadWithError, on the main thread:
//   - each redirect is offered to the delegate as a navigation of type Other; a refusal fails the load with
//     WebKitErrorDomain 102, more than 20 redirects with NSURLErrorHTTPTooManyRedirects, an allowed target
//     of another scheme with NSURLErrorUnsupportedURL (it is never fetched);
//   - a redirect status without a usable Location fails with NSURLErrorBadServerResponse, a body above
//     8 MiB with NSURLErrorDataLengthExceedsMaximum; URL-loading failures arrive with their own codes;
//   - any other answer becomes the page, shown as its address, title and text (UIWebPageText.h); its
//     content size is the content width (default the view's width) by the text's height, at least the
//     view's;
//   - a new allowed load, or stopLoading, fails the running one with NSURLErrorCancelled first.
// A refused first navigation (a load or a tapped link) changes nothing and reports nothing.
#pragma once

#include <UIKit/UIScrollView.h>
#include <UIKit/UIView.h>
#include <UIKit/UIWebPageText.h>

#include <Foundation/NSError.h>
#include <Foundation/NSURLRequest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class UIWebView;
class NSURLConnection;
class WebPageView;

enum UIWebViewNavigationType : NSInteger {
    UIWebViewNavigationTypeLinkClicked = 0,
    UIWebViewNavigationTypeFormSubmitted = 1,
    UIWebViewNavigationTypeBackForward = 2,
    UIWebViewNavigationTypeReload = 3,
    UIWebViewNavigationTypeFormResubmitted = 4,
    UIWebViewNavigationTypeOther = 5,
};

inline constexpr const char* WebKitErrorDomain = "WebKitErrorDomain";
enum : NSInteger { WebKitErrorFrameLoadInterruptedByPolicyChange = 102 };

// Optional operations: a default body means "not implemented" (every navigation is then allowed).
class UIWebViewDelegate {
public:
    virtual ~UIWebViewDelegate() = default;
    // webView:shouldStartLoadWithRequest:navigationType:
    virtual std::optional<bool> shouldStartLoadWithRequest(UIWebView&, const std::shared_ptr<NSURLRequest>&,
                                                           UIWebViewNavigationType) {
        return std::nullopt;
    }
    virtual bool webViewDidStartLoad(UIWebView&) { return false; }
    virtual bool webViewDidFinishLoad(UIWebView&) { return false; }
    // webView:didFailLoadWithError:
    virtual bool didFailLoadWithError(UIWebView&, const std::shared_ptr<NSError>&) { return false; }
};

inline const bool kUIWebViewDelegateOperations =
    objc_declareOptionalOperation<&UIWebViewDelegate::shouldStartLoadWithRequest>(
        "webView:shouldStartLoadWithRequest:navigationType:") &&
    objc_declareOptionalOperation<&UIWebViewDelegate::webViewDidStartLoad>("webViewDidStartLoad:") &&
    objc_declareOptionalOperation<&UIWebViewDelegate::webViewDidFinishLoad>("webViewDidFinishLoad:") &&
    objc_declareOptionalOperation<&UIWebViewDelegate::didFailLoadWithError>("webView:didFailLoadWithError:");

namespace vb {

// What a web view saw, for tests and the command-line driver.
struct WebNavigation {
    std::string url;  // the whole address, fragment included
    UIWebViewNavigationType type = UIWebViewNavigationTypeOther;
    bool redirect = false;
    bool allowed = false;  // the delegate's answer (allowed when it does not answer)
};
struct WebLoad {
    std::string url;      // the address the load started with
    std::string finalURL; // the page's address after redirects
    enum class Outcome { Running, Finished, Failed } outcome = Outcome::Running;
    std::string errorDomain;
    NSInteger errorCode = 0;
};

}  // namespace vb

class UIWebView : public UIView {
public:
    static Class objcClass();  // "UIWebView"
    static std::shared_ptr<UIWebView> initWithFrame(CGRect frame);
    explicit UIWebView(CGRect frame = CGRectZero);
    ~UIWebView() override;

    std::weak_ptr<UIWebViewDelegate> delegate() const { return delegate_; }
    void setDelegate(const std::shared_ptr<UIWebViewDelegate>& d) { delegate_ = d; }

    // Records the request and starts its navigation on the main run loop (null does nothing).
    void loadRequest(const std::shared_ptr<NSURLRequest>& request);
    // The request of the page shown or loading (after redirects); null before the first allowed load.
    std::shared_ptr<NSURLRequest> request() const { return request_; }
    bool isLoading() const { return load_ != nullptr; }
    void stopLoading();
    // Recorded; no script runs, so the answer is always "".
    std::string stringByEvaluatingJavaScriptFromString(const std::string& script);

    const std::shared_ptr<UIScrollView>& scrollView() const;
    bool scalesPageToFit() const { return scalesPageToFit_; }
    void setScalesPageToFit(bool s) { scalesPageToFit_ = s; }

    // ---- Stand-in: what a person does on the page, and what the view saw.
    // A tapped link: a navigation of type LinkClicked, run at once (main thread).
    void tapLink(const std::shared_ptr<NSURL>& url);
    // A tap on the page's link or button with this text, its address taken relative to the page's; false
    // when the page has none (or its address is no URL).
    bool tapLinkWithText(const std::string& text);
    // Ends the running load as if its page had arrived, or with error; false when nothing is loading.
    bool finishLoad(const std::string& title = "");
    bool failLoad(const std::shared_ptr<NSError>& error);
    // Width of the pages this view shows (<= 0: the view's width); applies to the page up now, too.
    void setContentWidth(CGFloat width);
    // The page's title ("" when it has none) and text as shown.
    const std::string& pageTitle() const;
    const vb::WebPageText& pageText() const;
    const std::vector<vb::WebNavigation>& navigations() const { return navigations_; }
    const std::vector<vb::WebLoad>& loads() const { return loads_; }
    const std::vector<std::string>& scripts() const { return scripts_; }

    void layoutSubviews() override;

    // Largest page body kept; a longer one fails the load.
    static constexpr size_t kMaxPageBytes = 8u << 20;
    // Redirects one load follows; the next one fails it.
    static constexpr int kMaxRedirects = 20;

    struct Load;  // one running load (internal)

private:
    void build();
    void navigate(const std::shared_ptr<NSURLRequest>& request, UIWebViewNavigationType type);
    void redirect(const std::shared_ptr<NSURL>& target, NSInteger status);
    void fetch();
    void pageArrived(const std::string& body);
    void showPage(const vb::WebPageText& text);
    void end(const std::shared_ptr<NSError>& error);
    bool askDelegate(const std::shared_ptr<NSURLRequest>& request, UIWebViewNavigationType type, bool redirect);
    void updateContentSize();
    friend struct WebPageFetch;

    std::weak_ptr<UIWebViewDelegate> delegate_;
    std::shared_ptr<NSURLRequest> request_;
    std::shared_ptr<Load> load_;
    std::shared_ptr<UIScrollView> scrollView_;
    std::shared_ptr<WebPageView> page_;
    bool scalesPageToFit_ = false;
    CGFloat contentWidth_ = 0;
    std::vector<vb::WebNavigation> navigations_;
    std::vector<vb::WebLoad> loads_;
    std::vector<std::string> scripts_;
};

namespace vb {

// The text of a page's first <title> element, with white space runs folded to one space and trimmed, and
// entities decoded; "" when there is none.
std::string htmlPageTitle(const std::string& html);

// Every web view alive now, oldest first: how a test finds the one the code under test made.
std::vector<std::shared_ptr<UIWebView>> liveWebViews();

// While off, http and https loads are not fetched: they wait for finishLoad or failLoad (tests that
// play a page without a server). On by default.
void setWebViewsFetchPages(bool fetch);
bool webViewsFetchPages();

}  // namespace vb
