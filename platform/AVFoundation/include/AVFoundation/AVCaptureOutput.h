// What a session delivers to: the base of the video data and still image outputs.
//
//   session->addOutput(output);
//   auto connection = output->connectionWithMediaType(AVMediaTypeVideo);   // one per input of the session
//   auto owner = output->session();
#pragma once

#include <AVFoundation/AVCaptureConnection.h>
#include <Foundation/Foundation.h>

#include <memory>
#include <mutex>
#include <vector>

class AVCaptureSession;

class AVCaptureOutput : public NSObject {
public:
    // One connection per input of the session the output belongs to.
    std::vector<std::shared_ptr<AVCaptureConnection>> connections() const;
    std::shared_ptr<AVCaptureConnection> connectionWithMediaType(const AVMediaType& type) const;
    std::shared_ptr<AVCaptureSession> session() const { return session_.lock(); }

protected:
    friend class AVCaptureSession;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<AVCaptureConnection>> connections_;
    std::weak_ptr<AVCaptureSession> session_;
};
