/*
 * Hands out an output's connections as a copy taken under its lock. connectionWithMediaType walks
 * that copy without holding the lock and returns the first connection with a port of the given
 * type, or null.
 */
#include <AVFoundation/AVCaptureOutput.h>

std::vector<std::shared_ptr<AVCaptureConnection>> AVCaptureOutput::connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

std::shared_ptr<AVCaptureConnection> AVCaptureOutput::connectionWithMediaType(const AVMediaType& type) const {
    for (auto& c : connections())
        for (auto& p : c->inputPorts())
            if (p->mediaType() == type) return c;
    return nullptr;
}
