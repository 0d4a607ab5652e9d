// A source of media for a session, offering one port per media type.
//
//   for (auto& port : input->ports())
//       if (port->mediaType() == AVMediaTypeVideo) ...
//   session->addInput(input);
#pragma once

#include <AVFoundation/AVMediaFormat.h>
#include <Foundation/Foundation.h>

#include <memory>
#include <vector>

class AVCaptureInputPort : public NSObject {
public:
    explicit AVCaptureInputPort(AVMediaType type) : type_(std::move(type)) {}
    const AVMediaType& mediaType() const { return type_; }

private:
    AVMediaType type_;
};

class AVCaptureInput : public NSObject {
public:
    virtual const std::vector<std::shared_ptr<AVCaptureInputPort>>& ports() const = 0;
};
