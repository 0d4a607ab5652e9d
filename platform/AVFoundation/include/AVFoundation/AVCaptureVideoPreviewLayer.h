// A layer that shows what a session's camera sees, placed by its video gravity.
//
//   auto preview = AVCaptureVideoPreviewLayer::layerWithSession(session);
//   preview->setVideoGravity(AVLayerVideoGravityResizeAspectFill);
//   view->layer()->addSublayer(preview);
#pragma once

#include <AVFoundation/AVCaptureConnection.h>
#include <AVFoundation/AVCaptureSession.h>
#include <CoreGraphics/CGImage.h>
#include <CoreVideo/CVPixelBuffer.h>
#include <QuartzCore/CALayer.h>

#include <memory>
#include <mutex>
#include <string>

inline constexpr const char* AVLayerVideoGravityResizeAspect = "AVLayerVideoGravityResizeAspect";
inline constexpr const char* AVLayerVideoGravityResizeAspectFill = "AVLayerVideoGravityResizeAspectFill";
inline constexpr const char* AVLayerVideoGravityResize = "AVLayerVideoGravityResize";

class AVCaptureVideoPreviewLayer : public CALayer {
public:
    static std::shared_ptr<AVCaptureVideoPreviewLayer> layerWithSession(const std::shared_ptr<AVCaptureSession>& session);
    static std::shared_ptr<AVCaptureVideoPreviewLayer> initWithSession(const std::shared_ptr<AVCaptureSession>& session) {
        return layerWithSession(session);
    }

    std::shared_ptr<AVCaptureSession> session() const { return session_.lock(); }
    std::string videoGravity() const;
    void setVideoGravity(const std::string& gravity);
    // Orientation of the preview (stored only).
    const std::shared_ptr<AVCaptureConnection>& connection() const { return connection_; }
    // The latest frame of the running session as an image (BGRA, the rows as the camera padded them); null
    // before the first frame.
    CGImageRef contents() const;

    // Called by the session on the camera thread.
    void cameraFrame(const CVPixelBufferRef& frame);

protected:
    // Paints the latest frame into the bounds as the video gravity places it, so a rendered screen shows
    // what the camera sees.
    void drawContents(const CGContextRef& context) override;

private:
    mutable std::mutex mutex_;
    std::weak_ptr<AVCaptureSession> session_;
    std::string gravity_ = AVLayerVideoGravityResizeAspect;
    std::shared_ptr<AVCaptureConnection> connection_ =
        std::make_shared<AVCaptureConnection>(std::vector<std::shared_ptr<AVCaptureInputPort>>{}, std::weak_ptr<AVCaptureOutput>{});
    CVPixelBufferRef latest_;
};
