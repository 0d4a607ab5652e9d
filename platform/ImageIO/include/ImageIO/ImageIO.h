// Everything of the ImageIO stand-in.
//
//   #include <ImageIO/ImageIO.h>
//   CGImageSourceRef src = CGImageSourceCreateWithData(data, nullptr);
//   size_t frames = CGImageSourceGetCount(src);
#pragma once

#include <ImageIO/CGImageDestination.h>
#include <ImageIO/CGImageProperties.h>
#include <ImageIO/CGImageSource.h>
