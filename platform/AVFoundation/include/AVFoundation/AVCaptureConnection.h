// The link between an input's ports and an output, with the orientation frames and stills are taken in.
//
//   auto connection = output->connectionWithMediaType(AVMediaTypeVideo);
//   connection->setVideoOrientation(AVCaptureVideoOrientationPortrait);
//   int exif = AVCaptureVideoOrientationToEXIF(connection->videoOrientation());   // 6
#pragma once

#include <AVFoundation/AVCaptureInput.h>
#include <Foundation/Foundation.h>

#include <atomic>
#include <memory>
#include <vector>

enum AVCaptureVideoOrientation : NSInteger {
    AVCaptureVideoOrientationPortrait = 1,
    AVCaptureVideoOrientationPortraitUpsideDown = 2,
    AVCaptureVideoOrientationLandscapeRight = 3,
    AVCaptureVideoOrientationLandscapeLeft = 4,
};

// The EXIF orientation of a landscape sensor image shown with this video orientation (portrait -> 6).
int AVCaptureVideoOrientationToEXIF(AVCaptureVideoOrientation orientation);

class AVCaptureOutput;

class AVCaptureConnection : public NSObject {
public:
    AVCaptureConnection(std::vector<std::shared_ptr<AVCaptureInputPort>> ports, std::weak_ptr<AVCaptureOutput> output)
        : ports_(std::move(ports)), output_(std::move(output)) {}
    const std::vector<std::shared_ptr<AVCaptureInputPort>>& inputPorts() const { return ports_; }
    std::shared_ptr<AVCaptureOutput> output() const { return output_.lock(); }
    bool isVideoOrientationSupported() const { return true; }
    AVCaptureVideoOrientation videoOrientation() const { return orientation_; }
    void setVideoOrientation(AVCaptureVideoOrientation o) { orientation_ = o; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e) { enabled_ = e; }

private:
    std::vector<std::shared_ptr<AVCaptureInputPort>> ports_;
    std::weak_ptr<AVCaptureOutput> output_;
    std::atomic<AVCaptureVideoOrientation> orientation_{AVCaptureVideoOrientationLandscapeRight};
    std::atomic<bool> enabled_{true};
};
