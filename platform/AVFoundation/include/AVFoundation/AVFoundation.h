// Capture over the simulated camera (device::SimulatedCamera): devices, a session with inputs and outputs,
// BGRA video frames to a delegate queue, JPEG stills with their EXIF attachment, and a preview layer.
//
//   auto session = AVCaptureSession::init();  session->addInput(AVCaptureDeviceInput::deviceInputWithDevice(camera, &error));
//   video->setSampleBufferDelegate(delegate, dispatch_queue_create("videoQueue", DISPATCH_QUEUE_SERIAL));
//   session->addOutput(video);  session->startRunning();   // frames come as the camera produces them
#pragma once

#include <AVFoundation/AVCaptureConnection.h>
#include <AVFoundation/AVCaptureDevice.h>
#include <AVFoundation/AVCaptureDeviceInput.h>
#include <AVFoundation/AVCaptureInput.h>
#include <AVFoundation/AVCaptureOutput.h>
#include <AVFoundation/AVCaptureSession.h>
#include <AVFoundation/AVCaptureStillImageOutput.h>
#include <AVFoundation/AVCaptureVideoDataOutput.h>
#include <AVFoundation/AVCaptureVideoPreviewLayer.h>
#include <AVFoundation/AVMediaFormat.h>
#include <CoreGraphics/CGImage.h>
#include <CoreMedia/CMFormatDescription.h>
#include <CoreMedia/CMSampleBuffer.h>
#include <CoreMedia/CMTime.h>
#include <CoreVideo/CVPixelBuffer.h>
#include <Foundation/Foundation.h>
#include <QuartzCore/CALayer.h>
#include <dispatch/dispatch.h>
