// The preview layer keeps the latest frame of its session and paints it when the screen is drawn.
#include <AVFoundation/AVCaptureVideoPreviewLayer.h>

#include <algorithm>

std::shared_ptr<AVCaptureVideoPreviewLayer> AVCaptureVideoPreviewLayer::layerWithSession(
    const std::shared_ptr<AVCaptureSession>& session) {
    auto layer = std::make_shared<AVCaptureVideoPreviewLayer>();
    layer->session_ = session;
    // Registration is how the layer gets frames. The session holds it weakly, so a released layer
    // stops being fed.
    if (session) session->addPreviewLayer(layer);
    return layer;
}

std::string AVCaptureVideoPreviewLayer::videoGravity() const {
    std::lock_guard lock(mutex_);
    return gravity_;
}

void AVCaptureVideoPreviewLayer::setVideoGravity(const std::string& gravity) {
    std::lock_guard lock(mutex_);
    gravity_ = gravity;
}

void AVCaptureVideoPreviewLayer::cameraFrame(const CVPixelBufferRef& frame) {
    std::lock_guard lock(mutex_);
    // Only the newest frame is kept; frames arriving between draws replace one another.
    latest_ = frame;
}

CGImageRef AVCaptureVideoPreviewLayer::contents() const {
    CVPixelBufferRef frame;
    {
        std::lock_guard lock(mutex_);
        frame = latest_;
    }
    if (!frame) return nullptr;
    CVPixelBufferLockBaseAddress(frame, kCVPixelBufferLock_ReadOnly);
    const void* base = CVPixelBufferGetBaseAddress(frame);
    CVPixelBufferUnlockBaseAddress(frame, kCVPixelBufferLock_ReadOnly);
    // The image keeps the frame (and so its rows) alive.
    auto provider = std::make_shared<CGDataProvider>(base, frame->bytesPerRow() * frame->height(), [frame] {});
    // Little-endian 32-bit pixels with the skipped byte first match the BGRA byte order of the
    // frames.
    return CGImageCreate(frame->width(), frame->height(), 8, 32, frame->bytesPerRow(), CGColorSpaceCreateDeviceRGB(),
                         kCGBitmapByteOrder32Little | kCGImageAlphaNoneSkipFirst, provider, nullptr, false,
                         kCGRenderingIntentDefault);
}

void AVCaptureVideoPreviewLayer::drawContents(const CGContextRef& ctx) {
    const CGImageRef frame = contents();
    if (!frame || !ctx) return;
    const CGRect b = bounds();
    const CGFloat fw = static_cast<CGFloat>(CGImageGetWidth(frame)), fh = static_cast<CGFloat>(CGImageGetHeight(frame));
    CGRect r = b;
    const std::string gravity = videoGravity();
    // Resize gravity, or a zero-sized image, keeps r equal to the bounds and stretches the image
    // to fill them.
    if (gravity != AVLayerVideoGravityResize && fw > 0 && fh > 0) {
        const CGFloat sx = b.size.width / fw, sy = b.size.height / fh;
        // Example: a 1280x720 frame in 640x640 bounds gives sx 0.5 and sy 0.889. Aspect-fill draws
        // about 1138x640 at x -249, while aspect draws 640x360 at y 140.
        const CGFloat s = gravity == AVLayerVideoGravityResizeAspectFill ? std::max(sx, sy) : std::min(sx, sy);
        r = CGRectMake(b.origin.x + (b.size.width - fw * s) / 2, b.origin.y + (b.size.height - fh * s) / 2, fw * s, fh * s);
    }
    CGContextSaveGState(ctx);
    // Clipping keeps the overflow of aspect-fill inside the bounds.
    CGContextClipToRect(ctx, b);
    // The context is y-down; images draw y-up.
    CGContextTranslateCTM(ctx, r.origin.x, r.origin.y + r.size.height);
    CGContextScaleCTM(ctx, 1, -1);
    // After the translate and flip, drawing at the origin puts the image's top edge at the top of
    // r.
    CGContextDrawImage(ctx, CGRectMake(0, 0, r.size.width, r.size.height), frame);
    CGContextRestoreGState(ctx);
}
