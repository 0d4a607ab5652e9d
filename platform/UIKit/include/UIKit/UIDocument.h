// Documents: a file URL and the two content operations a subclass overrides. Saving asks the subclass for
// its contents and writes them atomically; opening reads the file (when there is one) and hands the bytes over.
//
//   auto doc = MyDocument::initWithFileURL(NSURL::fileURLWithPath(documents + "/1.img"));
//   doc->saveToURL(doc->fileURL(), UIDocumentSaveForCreating, [](bool ok) { ... });   // on the main queue
#pragma once

#include <Foundation/Foundation.h>

#include <functional>
#include <memory>
#include <string>

enum UIDocumentSaveOperation : NSInteger {
    UIDocumentSaveForCreating = 0,
    UIDocumentSaveForOverwriting = 1,
};

class UIDocument : public NSObject {
public:
    static Class objcClass();  // "UIDocument"
    UIDocument() = default;
    // initWithFileURL: — a subclass passes itself as T.
    template <class T = UIDocument>
    static std::shared_ptr<T> initWithFileURL(const std::shared_ptr<NSURL>& url) {
        auto document = std::make_shared<T>();
        document->fileURL_ = url;
        return document;
    }

    const std::shared_ptr<NSURL>& fileURL() const { return fileURL_; }
    std::string fileType() const { return "public.data"; }

    // contentsForType:error: — what a save writes; nil writes nothing. The base has nothing to write.
    virtual Value contentsForType(const std::string& typeName, std::shared_ptr<NSError>* error);
    // loadFromContents:ofType:error: — the bytes an open read (empty data when the file is absent).
    virtual bool loadFromContents(const Value& contents, const std::string& typeName, std::shared_ptr<NSError>* error);

    // The document machinery. A save writes NSData contents atomically to a file URL (nil contents write
    // nothing and succeed); any other contents, another URL kind or a failed write fail. The completion runs
    // on the main queue.
    void saveToURL(const std::shared_ptr<NSURL>& url, UIDocumentSaveOperation operation,
                   std::function<void(bool success)> completion);
    void openWithCompletionHandler(std::function<void(bool success)> completion);
    void closeWithCompletionHandler(std::function<void(bool success)> completion);

private:
    std::shared_ptr<NSURL> fileURL_;
};
