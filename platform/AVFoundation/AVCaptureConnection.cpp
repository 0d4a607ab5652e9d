/*
 * Maps each of the four capture orientations to an EXIF orientation value, answering 1 for any
 * other value.
 */
#include <AVFoundation/AVCaptureConnection.h>

int AVCaptureVideoOrientationToEXIF(AVCaptureVideoOrientation orientation) {
    switch (orientation) {
        case AVCaptureVideoOrientationPortrait: return 6;
        case AVCaptureVideoOrientationPortraitUpsideDown: return 8;
        case AVCaptureVideoOrientationLandscapeLeft: return 3;
        case AVCaptureVideoOrientationLandscapeRight: return 1;
    }
    return 1;
}
