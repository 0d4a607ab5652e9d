// Text forms of geometry values in descriptions, as the platform prints them ("{{0, 0}, {320, 50}}").
#pragma once

#include <CoreGraphics/CGGeometry.h>

#include <string>

std::string RCTextOfPoint(CGPoint point);
std::string RCTextOfSize(CGSize size);
std::string RCTextOfRect(CGRect rect);
// "0x..." of an object's address.
std::string RCTextOfAddress(const void* object);
