// The collection view's keyed-archive readers, as a grid, its cells and its layout are made from archived
// interface data.
#include <Foundation/Foundation.h>

#include "toolkit/RCCollectionView.h"
#include "toolkit/RCCollectionViewController.h"
#include "toolkit/RCCollectionViewFlowLayout.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vb::setLogSink([](const std::string&) {});
    static const bool nib = [] {
        UINib::registerNib("GridCell", [](const std::shared_ptr<NSObject>&, const std::shared_ptr<NSDictionary>&) {
            return std::vector<std::shared_ptr<NSObject>>{RCCollectionViewCell::initWithFrame(CGRectZero)};
        });
        return true;
    }();
    (void)nib;
    const auto bytes = NSData::dataWithBytes(data, size);
    const auto reader = NSKeyedUnarchiver::unarchiverWithData(*bytes);
    if (!reader) return 0;
    if (const auto cv = RCCollectionView::initWithCoder(*reader)) cv->awakeFromNib();
    // Each reader on a fresh coder, so that one's failure does not hide the next one's paths.
    const auto fresh = [&] { return NSKeyedUnarchiver::unarchiverWithData(*bytes); };
    RCCollectionViewCell::initWithCoder(*fresh());
    RCCollectionReusableView::initWithCoder(*fresh());
    RCCollectionViewFlowLayout::initWithCoder(*fresh());
    RCCollectionViewController::initWithCoder(*fresh());
    return 0;
}
