// Geometry in keyed archives, as the platform's coder writes it: text such as "{50, 50}" (a size or point),
// "{{0, 0}, {320, 480}}" (a rectangle) or "{4, 8, 4, 8}" (edge insets: top, left, bottom, right).
//
//   encodeCGSize(*archiver, CGSizeMake(50, 50), "UIItemSize");
//   CGSize size = decodeCGSizeForKey(*reader, "UIItemSize");   // zero when absent
//
// A present value that is not text of that shape with finite numbers fails the coder (NSCoder::error) and
// reads as zero.
#pragma once

#include <CoreGraphics/CGGeometry.h>
#include <Foundation/NSCoder.h>
#include <UIKit/UIGeometry.h>

#include <string>

void encodeCGPoint(NSCoder& coder, CGPoint point, const std::string& key);
void encodeCGSize(NSCoder& coder, CGSize size, const std::string& key);
void encodeCGRect(NSCoder& coder, CGRect rect, const std::string& key);
void encodeUIEdgeInsets(NSCoder& coder, UIEdgeInsets insets, const std::string& key);

CGPoint decodeCGPointForKey(const NSCoder& coder, const std::string& key);
CGSize decodeCGSizeForKey(const NSCoder& coder, const std::string& key);
CGRect decodeCGRectForKey(const NSCoder& coder, const std::string& key);
UIEdgeInsets decodeUIEdgeInsetsForKey(const NSCoder& coder, const std::string& key);
