// The one thing every web image request hands back to its caller: a token that stops it.
//
//   std::shared_ptr<WCWebImageOperation> op = manager->downloadImageWithURL(url, 0, nullptr, done);
//   op->cancel();   // no completion is called afterwards
#pragma once

#include <Foundation/Foundation.h>
#include <UIKit/UIImage.h>

#include <functional>
#include <memory>

class WCWebImageOperation {
public:
    virtual ~WCWebImageOperation() = default;
    virtual void cancel() = 0;
};

using WCWebImageNoParamsBlock = std::function<void()>;

// Domain of the errors the web image classes make themselves (0: an empty image, -1: no URL).
inline constexpr const char* WCWebImageErrorDomain = "WCWebImageErrorDomain";
