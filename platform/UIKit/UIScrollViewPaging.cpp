// Where a paging drag comes to rest.
#include <algorithm>
#include <cmath>

#include "UIKit/UIScrollView.h"

namespace {

// Works in page units: a positive velocity picks the page after the offset, a negative one the
// page before it and zero the nearest page. The move is then limited to one page from the start
// and to the last page. Page 320, content 960, start 0, offset 200, velocity 1: 0.625 gives page
// 1, so the offset is 320.
CGFloat pageAxis(CGFloat page, CGFloat content, CGFloat start, CGFloat offset, CGFloat velocity) {
    if (page <= 0 || content <= 0) return offset;  // nothing to page along this axis
    const CGFloat at = offset / page;
    CGFloat target = velocity > 0 ? std::floor(at) + 1 : velocity < 0 ? std::ceil(at) - 1 : std::round(at);
    const CGFloat from = std::round(start / page);
    target = std::clamp(target, from - 1, from + 1);
    const CGFloat last = std::max<CGFloat>(0, std::ceil(content / page) - 1);
    return std::clamp<CGFloat>(target, 0, last) * page;
}

}  // namespace

CGPoint vb::pagingTargetOffset(CGSize pageSize, CGSize contentSize, CGPoint startOffset, CGPoint offset, CGPoint velocity) {
    return CGPointMake(pageAxis(pageSize.width, contentSize.width, startOffset.x, offset.x, velocity.x),
                       pageAxis(pageSize.height, contentSize.height, startOffset.y, offset.y, velocity.y));
}
