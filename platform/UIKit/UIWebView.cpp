// The web view: navigations asked of the delegate, pages fetched over URL loading, loads reported once,
// and the page shown as its address, title and text.
#include <UIKit/UIWebView.h>

#include <UIKit/UIColor.h>
#include <UIKit/UIFont.h>
#include <UIKit/UIGraphics.h>
#include <UIKit/UILabel.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>

#include "Foundation/NSDictionary.h"
#include "Foundation/NSHTTPURLResponse.h"
#include "Foundation/NSRunLoop.h"
#include "Foundation/NSString.h"
#include "Foundation/NSThread.h"
#include "Foundation/NSURL.h"
#include "Foundation/NSURLConnection.h"
#include "Foundation/NSURLResponse.h"

namespace {

constexpr CGFloat kMargin = 8;

const bool registered = [] {
    UIKitRegisterClasses();
    objc_registerNativeClass<UIWebView>("UIWebView", NSClassFromString("UIView"));
    return true;
}();

std::atomic<bool> gFetchPages{true};

// Never destroyed: a web view held by another static (a login dialog kept by a session) leaves the list
// during the program's exit, after a destroyed list would already be gone.
std::mutex& liveMutex() {
    static auto* m = new std::mutex;
    return *m;
}
std::vector<UIWebView*>& live() {
    static auto* views = new std::vector<UIWebView*>;
    return *views;
}

bool isHTTPScheme(const std::shared_ptr<NSURL>& url) {
    if (!url) return false;
    std::string s = NSString::lowercaseString(url->scheme());
    return s == "http" || s == "https";
}

bool isRedirectStatus(NSInteger status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string addressOf(const std::shared_ptr<NSURLRequest>& request) {
    return request && request->URL() ? request->URL()->absoluteString() : "";
}

std::shared_ptr<NSError> webError(const char* domain, NSInteger code, const std::string& description,
                                  const std::shared_ptr<NSURL>& url) {
    auto info = NSDictionary::dictionary();
    info->setObject(description, NSLocalizedDescriptionKey);
    if (url) {
        info->setObject(Value(std::static_pointer_cast<NSObject>(url)), NSURLErrorFailingURLErrorKey);
        info->setObject(url->absoluteString(), NSURLErrorFailingURLStringErrorKey);
    }
    return NSError::errorWithDomain(domain, code, info);
}

std::shared_ptr<NSError> urlError(NSInteger code, const std::string& description, const std::shared_ptr<NSURL>& url) {
    return webError(NSURLErrorDomain, code, description, url);
}

}  // namespace

// The page as the view shows it: the address in small grey type, the title in bold, then the text, each
// wrapped to the page's width. Only the lines inside the area being drawn are drawn.
class WebPageView : public UIView {
public:
    explicit WebPageView(CGRect frame) : UIView(frame) {}

    void setPage(const std::string& address, const vb::WebPageText& text) {
        address_ = address;
        text_ = text;
        laidOutWidth_ = -1;
        setNeedsDisplay();
    }
    const vb::WebPageText& text() const { return text_; }

    // Lays the lines out for a page of this width; answers the height they take.
    CGFloat layOut(CGFloat width) {
        if (width == laidOutWidth_) return height_;
        laidOutWidth_ = width;
        lines_.clear();
        const CGFloat inner = std::max<CGFloat>(1, width - 2 * kMargin);
        CGFloat y = kMargin;
        auto add = [&](const std::string& text, Style style) {
            const auto& font = fontOf(style);
            for (auto& line : UIStringDrawing::wrap(text, font, inner)) {
                lines_.push_back({std::move(line), style, y});
                y += font->lineHeight();
            }
        };
        if (!address_.empty()) add(address_, Style::Address);
        y = std::max(y, kMargin + 22);
        if (!text_.title.empty()) add(text_.title, Style::Title);
        y += kMargin;
        for (const auto& paragraph : text_.lines) {
            add(paragraph, Style::Body);
            y += kParagraphGap;
        }
        height_ = y + kMargin;
        setNeedsDisplay();
        return height_;
    }

    void drawRect(CGRect rect) override {
        const CGFloat inner = std::max<CGFloat>(1, bounds().size.width - 2 * kMargin);
        auto first = std::lower_bound(lines_.begin(), lines_.end(), rect.origin.y - 40,
                                      [](const Line& line, CGFloat y) { return line.y < y; });
        for (auto it = first; it != lines_.end() && it->y < CGRectGetMaxY(rect); ++it) {
            const auto& font = fontOf(it->style);
            vb::drawTextLines({it->text}, font, it->style == Style::Address ? UIColor::colorWithWhite(0.35, 1) : UIColor::blackColor(),
                              CGRectMake(kMargin, it->y, inner, font->lineHeight()), NSTextAlignmentLeft);
        }
    }

private:
    enum class Style { Address, Title, Body };
    struct Line {
        std::string text;
        Style style;
        CGFloat y;
    };
    static constexpr CGFloat kParagraphGap = 6;

    static const std::shared_ptr<UIFont>& fontOf(Style style) {
        static const auto address = UIFont::systemFontOfSize(11), title = UIFont::boldSystemFontOfSize(17),
                          body = UIFont::systemFontOfSize(14);
        return style == Style::Address ? address : style == Style::Title ? title : body;
    }

    std::string address_;
    vb::WebPageText text_;
    std::vector<Line> lines_;  // by y
    CGFloat laidOutWidth_ = -1, height_ = 0;
};

struct UIWebView::Load {
    size_t record = 0;  // index in loads_
    std::shared_ptr<NSURLRequest> request;
    std::shared_ptr<NSURLConnection> connection;
    int redirects = 0;
};

// Hears one HTTP exchange of a load. Redirects are refused here so that the view can offer each one to
// its delegate and count them; the connection then hands over the redirect answer itself.
struct WebPageFetch : NSObject, NSURLConnectionDataDelegate {
    std::weak_ptr<UIWebView> view;
    std::weak_ptr<UIWebView::Load> load;
    std::shared_ptr<NSURL> redirectTarget;
    NSInteger status = 0;
    std::string body;

    // The view, while this exchange still belongs to its running load.
    std::shared_ptr<UIWebView> owner() const {
        auto v = view.lock();
        auto l = load.lock();
        return v && l && v->load_ == l ? v : nullptr;
    }

    std::optional<std::shared_ptr<NSURLRequest>> connectionWillSendRequest(
        NSURLConnection&, const std::shared_ptr<NSURLRequest>& request,
        const std::shared_ptr<NSURLResponse>& redirectResponse) override {
        if (!redirectResponse) return std::nullopt;
        redirectTarget = request->URL();
        return std::shared_ptr<NSURLRequest>();
    }
    bool connectionDidReceiveResponse(NSURLConnection&, const std::shared_ptr<NSURLResponse>& response) override {
        auto http = std::dynamic_pointer_cast<NSHTTPURLResponse>(response);
        status = http ? http->statusCode() : 200;
        body.clear();
        return true;
    }
    bool connectionDidReceiveData(NSURLConnection& connection, const std::shared_ptr<NSData>& data) override {
        auto v = owner();
        if (!v) return true;
        if (body.size() + data->length() > UIWebView::kMaxPageBytes) {
            connection.cancel();
            v->end(urlError(NSURLErrorDataLengthExceedsMaximum, "The page is larger than 8 MiB.", connection.currentRequest()->URL()));
            return true;
        }
        body.append(reinterpret_cast<const char*>(data->bytes()), data->length());
        return true;
    }
    bool connectionDidFinishLoading(NSURLConnection& connection) override {
        auto v = owner();
        if (!v) return true;
        if (!isRedirectStatus(status)) {
            v->pageArrived(body);
        } else if (redirectTarget) {
            v->redirect(redirectTarget, status);
        } else {
            v->end(urlError(NSURLErrorBadServerResponse, "The server redirected without a usable Location.",
                            connection.currentRequest()->URL()));
        }
        return true;
    }
    bool connectionDidFailWithError(NSURLConnection& connection, const std::shared_ptr<NSError>& error) override {
        auto v = owner();
        if (!v) return true;
        // URL loading refuses a redirect to another scheme before asking; the page still offers that
        // navigation (a sign-in ends on the application's own scheme), and never fetches it.
        if (error->domain() == NSURLErrorDomain && error->code() == NSURLErrorUnsupportedURL && error->userInfo()) {
            auto target = NSURL::URLWithString((*error->userInfo())[NSURLErrorFailingURLStringErrorKey].stringValue());
            auto current = connection.currentRequest()->URL();
            if (target && !isHTTPScheme(target) && isHTTPScheme(current)) {
                v->redirect(target, 0);
                return true;
            }
        }
        v->end(error);
        return true;
    }
};

UIWebView::UIWebView(CGRect frame) : UIView(frame) {
    setBackgroundColor(UIColor::whiteColor());
    std::lock_guard lock(liveMutex());
    live().push_back(this);
}

// The scroll view and the page inside it, made once the view is shared (a view takes subviews only then).
void UIWebView::build() {
    if (scrollView_) return;
    scrollView_ = UIScrollView::initWithFrame(bounds());
    scrollView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    addSubview(scrollView_);
    page_ = std::make_shared<WebPageView>(bounds());
    page_->setBackgroundColor(UIColor::whiteColor());
    scrollView_->addSubview(page_);
}

const std::shared_ptr<UIScrollView>& UIWebView::scrollView() const {
    const_cast<UIWebView*>(this)->build();
    return scrollView_;
}

UIWebView::~UIWebView() {
    // A load still running cannot report any more: its exchanges find no view.
    if (load_ && load_->connection) load_->connection->cancel();
    std::lock_guard lock(liveMutex());
    std::erase(live(), this);
}

Class UIWebView::objcClass() {
    (void)registered;
    return NSClassFromString("UIWebView");
}

std::shared_ptr<UIWebView> UIWebView::initWithFrame(CGRect frame) {
    (void)registered;
    auto web = std::make_shared<UIWebView>(frame);
    web->build();
    return web;
}

void UIWebView::loadRequest(const std::shared_ptr<NSURLRequest>& request) {
    if (!request) return;
    std::weak_ptr<UIWebView> weak = self<UIWebView>();
    auto copy = request->mutableCopy();  // the caller may change its request afterwards
    NSRunLoop::mainRunLoop()->performBlock([weak, copy] {
        if (auto me = weak.lock()) me->navigate(copy, UIWebViewNavigationTypeOther);
    });
}

void UIWebView::tapLink(const std::shared_ptr<NSURL>& url) {
    if (!url) return;
    navigate(NSURLRequest::requestWithURL(url), UIWebViewNavigationTypeLinkClicked);
}

bool UIWebView::askDelegate(const std::shared_ptr<NSURLRequest>& request, UIWebViewNavigationType type, bool redirect) {
    size_t index = navigations_.size();
    navigations_.push_back({addressOf(request), type, redirect, true});
    std::optional<bool> answer;
    // A request without an address is not a navigation anyone can judge: it fails as a bad URL.
    auto d = request->URL() ? delegate_.lock() : nullptr;
    if (d) answer = d->shouldStartLoadWithRequest(*this, request, type);
    bool allowed = answer.value_or(true);
    navigations_[index].allowed = allowed;
    return allowed;
}

void UIWebView::navigate(const std::shared_ptr<NSURLRequest>& request, UIWebViewNavigationType type) {
    auto keep = self<UIWebView>();  // a delegate may drop the last other reference while we run
    if (!askDelegate(request, type, false)) return;
    if (load_) end(urlError(NSURLErrorCancelled, "cancelled", load_->request->URL()));
    auto load = std::make_shared<Load>();
    load->request = request;
    load->record = loads_.size();
    vb::WebLoad record;
    record.url = record.finalURL = addressOf(request);
    loads_.push_back(record);
    load_ = load;
    request_ = request;
    if (auto d = delegate_.lock()) d->webViewDidStartLoad(*this);
    if (load_ != load) return;  // the delegate started or stopped another load
    fetch();
}

void UIWebView::redirect(const std::shared_ptr<NSURL>& target, NSInteger status) {
    auto keep = self<UIWebView>();
    auto load = load_;
    auto next = load->request->mutableCopy();
    next->setURL(target);
    if (status == 303 || ((status == 301 || status == 302) && next->HTTPMethod() == "POST")) {
        next->setHTTPMethod("GET");
        next->setHTTPBody(nullptr);
    }
    load->connection.reset();
    if (++load->redirects > kMaxRedirects)
        return end(urlError(NSURLErrorHTTPTooManyRedirects, "too many HTTP redirects", target));
    if (!askDelegate(next, UIWebViewNavigationTypeOther, true)) {
        if (load_ == load)
            end(webError(WebKitErrorDomain, WebKitErrorFrameLoadInterruptedByPolicyChange, "Frame load interrupted", target));
        return;
    }
    if (load_ != load) return;
    load->request = next;
    request_ = next;
    loads_[load->record].finalURL = target->absoluteString();
    fetch();
}

void UIWebView::fetch() {
    auto load = load_;
    auto url = load->request->URL();
    if (!url) return end(urlError(NSURLErrorBadURL, "bad URL", nullptr));
    if (NSString::lowercaseString(url->scheme()) == "about" && url->resourceSpecifier() == "blank") return pageArrived("");
    if (!isHTTPScheme(url)) return end(urlError(NSURLErrorUnsupportedURL, "unsupported URL", url));
    if (!vb::webViewsFetchPages()) return;  // the driver finishes or fails it
    auto fetcher = std::make_shared<WebPageFetch>();
    fetcher->view = self<UIWebView>();
    fetcher->load = load;
    load->connection = NSURLConnection::connectionWithRequest(load->request, fetcher);
}

void UIWebView::pageArrived(const std::string& body) { showPage(vb::readWebPageText(body)); }

void UIWebView::showPage(const vb::WebPageText& text) {
    build();
    page_->setPage(addressOf(request_), text);
    updateContentSize();
    end(nullptr);
}

const std::string& UIWebView::pageTitle() const {
    static const std::string none;
    return page_ ? page_->text().title : none;
}

const vb::WebPageText& UIWebView::pageText() const {
    static const vb::WebPageText none;
    return page_ ? page_->text() : none;
}

bool UIWebView::tapLinkWithText(const std::string& text) {
    const auto& links = pageText().links;
    auto link = std::find_if(links.begin(), links.end(), [&](const vb::WebPageLink& l) { return l.text == text; });
    if (link == links.end()) return false;
    auto url = NSURL::URLWithString(link->href, request_ ? request_->URL() : nullptr);
    if (!url) return false;
    tapLink(url);
    return true;
}

void UIWebView::end(const std::shared_ptr<NSError>& error) {
    auto load = std::exchange(load_, nullptr);
    if (!load) return;
    auto keep = self<UIWebView>();
    if (auto c = std::exchange(load->connection, nullptr)) c->cancel();
    auto& record = loads_[load->record];
    record.outcome = error ? vb::WebLoad::Outcome::Failed : vb::WebLoad::Outcome::Finished;
    if (error) {
        record.errorDomain = error->domain();
        record.errorCode = error->code();
    }
    auto d = delegate_.lock();
    if (!d) return;
    if (error)
        d->didFailLoadWithError(*this, error);
    else
        d->webViewDidFinishLoad(*this);
}

void UIWebView::stopLoading() {
    if (load_) end(urlError(NSURLErrorCancelled, "cancelled", load_->request->URL()));
}

bool UIWebView::finishLoad(const std::string& title) {
    if (!load_) return false;
    vb::WebPageText text;
    text.title = title;
    showPage(text);
    return true;
}

bool UIWebView::failLoad(const std::shared_ptr<NSError>& error) {
    if (!load_ || !error) return false;
    end(error);
    return true;
}

std::string UIWebView::stringByEvaluatingJavaScriptFromString(const std::string& script) {
    scripts_.push_back(script);
    return "";
}

void UIWebView::setContentWidth(CGFloat width) {
    contentWidth_ = width;
    updateContentSize();
}

void UIWebView::updateContentSize() {
    build();
    const CGSize size = bounds().size;
    const CGFloat width = contentWidth_ > 0 ? contentWidth_ : size.width;
    const CGFloat height = std::max(size.height, page_->layOut(width));
    page_->setFrame(CGRectMake(0, 0, width, height));
    scrollView_->setContentSize(CGSizeMake(width, height));
    // The page may be zoomed between fitting its width and its natural size, as the platform allows.
    const CGFloat fit = width > 0 && scalesPageToFit_ ? size.width / width : 1;
    scrollView_->setMinimumZoomScale(std::min<CGFloat>(1, fit));
    scrollView_->setMaximumZoomScale(std::max<CGFloat>(1, fit));
}

void UIWebView::layoutSubviews() {
    UIView::layoutSubviews();
    // The view may have changed size: the page follows its width and at least fills its height.
    if (page_ && (page_->frame().size.height < bounds().size.height || (contentWidth_ <= 0 && page_->frame().size.width != bounds().size.width)))
        updateContentSize();
}

// ---- The driver's side

std::string vb::htmlPageTitle(const std::string& html) { return readWebPageText(html).title; }

std::vector<std::shared_ptr<UIWebView>> vb::liveWebViews() {
    std::vector<std::shared_ptr<UIWebView>> out;
    std::lock_guard lock(liveMutex());
    for (UIWebView* v : live()) {
        // A view being built or destroyed has no owner to share.
        if (auto p = std::dynamic_pointer_cast<UIWebView>(v->weak_from_this().lock())) out.push_back(p);
    }
    return out;
}

void vb::setWebViewsFetchPages(bool fetch) { gFetchPages = fetch; }
bool vb::webViewsFetchPages() { return gFetchPages; }
