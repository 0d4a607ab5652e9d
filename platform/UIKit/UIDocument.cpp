/*
 * Saves and opens a document through two overridable hooks: contentsForType supplies what to
 * write, and loadFromContents takes what was read. The base versions return nil and accept
 * anything. Each completion handler is posted to the main queue and never called inline.
 */
#include "UIKit/UIDocument.h"

#include <dispatch/dispatch.h>

namespace {

void finish(std::function<void(bool)> completion, bool success) {
    if (!completion) return;
    dispatch_async(dispatch_get_main_queue(), [completion = std::move(completion), success] { completion(success); });
}

}  // namespace

Value UIDocument::contentsForType(const std::string&, std::shared_ptr<NSError>*) { return Value(); }

bool UIDocument::loadFromContents(const Value&, const std::string&, std::shared_ptr<NSError>*) { return true; }

void UIDocument::saveToURL(const std::shared_ptr<NSURL>& url, UIDocumentSaveOperation, std::function<void(bool)> completion) {
    std::shared_ptr<NSError> error;
    const Value contents = contentsForType(fileType(), &error);
    if (contents.isNil()) {
        // Nil contents count as success unless the hook set an error, and nothing is written.
        finish(std::move(completion), !error);
        return;
    }
    const std::shared_ptr<NSData> data = contents.data();
    // Only data headed for a file URL is written; any failure is logged and reported as false.
    const bool written = data && url && url->isFileURL() && data->writeToFile(url->path(), true);
    if (!written) NSLog("UIDocument: could not save to %@", url ? url->absoluteString() : std::string("(no URL)"));
    finish(std::move(completion), written);
}

void UIDocument::openWithCompletionHandler(std::function<void(bool)> completion) {
    std::shared_ptr<NSData> data = fileURL_ && fileURL_->isFileURL() ? NSData::dataWithContentsOfFile(fileURL_->path()) : nullptr;
    // A missing or unreadable file loads as empty data rather than failing the open.
    if (!data) data = NSData::data();
    std::shared_ptr<NSError> error;
    finish(std::move(completion), loadFromContents(Value(data), fileType(), &error));
}

void UIDocument::closeWithCompletionHandler(std::function<void(bool)> completion) { finish(std::move(completion), true); }
