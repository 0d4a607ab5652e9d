// A capture's document as the camera hands it to the editor: three exposures of the built-in scene, two stops
// apart, held steady (no alignment needed), with the EXIF data the merge weighs them by.
#pragma once

#include <Foundation/NSArray.h>
#include <Foundation/NSDictionary.h>

#include "app/ImageDocument.h"
#include "device/VirtualCamera.h"

inline std::shared_ptr<NSDictionary> exifOf(double time, double iso, double aperture) {
    auto exif = NSDictionary::dictionary();
    exif->setObject(time, "ExposureTime");
    exif->setObject(NSArray::with({iso}), "ISOSpeedRatings");
    exif->setObject(aperture, "ApertureValue");
    return NSDictionary::with({{"{Exif}", exif}});
}

inline std::shared_ptr<ImageDocument> sceneDocument(int32_t width, int32_t height) {
    device::CameraModel model;
    model.shakeShift = 0;
    model.shakeRotationDegrees = 0;
    device::VirtualCamera camera(model);
    const device::RadianceMap scene = device::makeInteriorScene(width, height);
    auto doc = ImageDocument::initWithFileURL(NSURL::fileURLWithPath("/tmp/scene.img"));
    auto bytes = NSData::data();
    std::vector<std::shared_ptr<NSDictionary>> metadata;
    int32_t shot = 0;
    for (double t : {1.0 / 1000, 1.0 / 250, 1.0 / 60}) {
        const device::Still s = camera.takeStill(scene, {t, 100}, shot++);
        bytes->appendBytes(s.rgb.data(), s.rgb.size());
        metadata.push_back(exifOf(t, 100, model.apertureValue));
    }
    doc->setBigBuffer(bytes);
    doc->setNumImages(3);
    doc->setWidth(width);
    doc->setHeight(height);
    doc->setAllMetadata(std::move(metadata));
    return doc;
}
