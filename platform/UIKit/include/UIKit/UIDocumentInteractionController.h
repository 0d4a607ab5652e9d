// Handing a file to another application: the open-in menu lists the applications the device offers for
// it (set by a test or the command line); with none it is not shown and the call answers NO.
//
//   UIDocumentInteractionController::setOpenInApplications({"com.burbn.instagram"});
//   auto doc = UIDocumentInteractionController::interactionControllerWithURL(NSURL::fileURLWithPath(path));
//   doc->setUTI("com.instagram.exclusivegram");  bool shown = doc->presentOpenInMenuFromRect(rect, view, true);
#pragma once

#include <UIKit/UIView.h>

#include <optional>
#include <string>
#include <vector>

class UIDocumentInteractionController;
class UIViewController;

class UIDocumentInteractionControllerDelegate {
public:
    virtual ~UIDocumentInteractionControllerDelegate() = default;
    virtual bool documentInteractionControllerWillBeginSendingToApplication(UIDocumentInteractionController&,
                                                                            const std::string&) {
        return false;
    }
    virtual bool documentInteractionControllerDidEndSendingToApplication(UIDocumentInteractionController&,
                                                                         const std::string&) {
        return false;
    }
    virtual bool documentInteractionControllerDidDismissOpenInMenu(UIDocumentInteractionController&) { return false; }
    // Where a preview of the file would be shown: its presenting controller, view and frame.
    virtual std::optional<std::shared_ptr<UIViewController>> documentInteractionControllerViewControllerForPreview(
        UIDocumentInteractionController&) {
        return std::nullopt;
    }
    virtual std::optional<std::shared_ptr<UIView>> documentInteractionControllerViewForPreview(UIDocumentInteractionController&) {
        return std::nullopt;
    }
    virtual std::optional<CGRect> documentInteractionControllerRectForPreview(UIDocumentInteractionController&) {
        return std::nullopt;
    }
};

class UIDocumentInteractionController : public NSObject {
public:
    static std::shared_ptr<UIDocumentInteractionController> interactionControllerWithURL(const std::shared_ptr<NSURL>& url);
    // Stand-in: the bundle ids of the applications that open any file (none by default).
    static void setOpenInApplications(std::vector<std::string> bundleIds);
    static std::vector<std::string> openInApplications();

    std::shared_ptr<NSURL> URL() const { return url_; }
    void setURL(const std::shared_ptr<NSURL>& url) { url_ = url; }
    const std::string& UTI() const { return uti_; }
    void setUTI(const std::string& uti) { uti_ = uti; }
    const std::string& name() const { return name_; }
    void setName(const std::string& name) { name_ = name; }
    const Value& annotation() const { return annotation_; }
    void setAnnotation(Value annotation) { annotation_ = std::move(annotation); }
    std::shared_ptr<UIDocumentInteractionControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<UIDocumentInteractionControllerDelegate>& d) { delegate_ = d; }

    // Records the request (URL, UTI, annotation, rect) and shows the menu when an application can take the
    // file, drawn as a sheet of "Open in <Application>" buttons and Cancel; the answer is whether it was
    // shown. Pressing an application's button sends the file to it.
    bool presentOpenInMenuFromRect(CGRect rect, const std::shared_ptr<UIView>& view, bool animated);
    void dismissMenuAnimated(bool animated);
    uint64_t presentationId() const { return presentation_; }

private:
    void takeDownMenu();

    std::shared_ptr<NSURL> url_;
    std::string uti_, name_;
    Value annotation_;
    std::weak_ptr<UIDocumentInteractionControllerDelegate> delegate_;
    uint64_t presentation_ = 0;
    std::shared_ptr<UIView> menu_;
};
