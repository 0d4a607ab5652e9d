// UIImage over CGImage: decoding through ImageIO, orientation and scale bookkeeping, representations.
#include <UIKit/UIImage.h>

#include <ImageIO/ImageIO.h>

#include <atomic>
#include <cmath>
#include <mutex>

namespace {

// Guards the named-image resolver, which may be set and read from different threads.
std::mutex& resolverMutex() {
    static std::mutex m;
    return m;
}

UIImage::NamedImageResolver& resolver() {
    static UIImage::NamedImageResolver r;
    return r;
}

}  // namespace

// EXIF 1, and any value outside 2 to 8, maps to up.
UIImageOrientation UIImageOrientationFromEXIF(int exif) {
    switch (exif) {
    case 2: return UIImageOrientationUpMirrored;
    case 3: return UIImageOrientationDown;
    case 4: return UIImageOrientationDownMirrored;
    case 5: return UIImageOrientationLeftMirrored;
    case 6: return UIImageOrientationRight;
    case 7: return UIImageOrientationRightMirrored;
    case 8: return UIImageOrientationLeft;
    default: return UIImageOrientationUp;
    }
}

int UIImageOrientationToEXIF(UIImageOrientation o) {
    // The inverse of UIImageOrientationFromEXIF, indexed by the enum's value. An out-of-range
    // orientation gives 1.
    static const int kExif[8] = {1, 3, 8, 6, 2, 4, 5, 7};
    return o >= 0 && o < 8 ? kExif[o] : 1;
}

std::shared_ptr<UIImage> UIImage::imageWithData(const std::shared_ptr<NSData>& data, CGFloat scale) {
    if (!data || data->length() == 0) {
        NSLog("UIImage: no image data");
        return nullptr;
    }
    // Only the first image in the data is decoded.
    const CGImageSourceRef source = CGImageSourceCreateWithData(data, nullptr);
    const CGImageRef image = CGImageSourceCreateImageAtIndex(source, 0, nullptr);
    if (!image) return nullptr;  // ImageIO logged why
    const auto props = CGImageSourceCopyPropertiesAtIndex(source, 0, nullptr);
    // Missing properties read as EXIF 1, that is, up.
    const int exif = props ? (*props)[kCGImagePropertyOrientation].intValue() : 1;
    // A scale of zero or less is taken as 1.
    return imageWithCGImage(image, scale > 0 ? scale : 1.0, UIImageOrientationFromEXIF(exif));
}

// Holds the encoded bytes and the pixel size read up front. get decodes the first image once, on
// first use; a null decode is kept and not retried. decoded can be read without waiting on the
// decode.
struct UIImage::Deferred {
    std::shared_ptr<NSData> data;
    size_t width = 0, height = 0;
    std::once_flag once;
    CGImageRef image;
    std::atomic<bool> decoded{false};

    CGImageRef get() {
        // call_once makes concurrent first callers wait for a single decode.
        std::call_once(once, [this] {
            image = CGImageSourceCreateImageAtIndex(CGImageSourceCreateWithData(data, nullptr), 0, nullptr);
            decoded = true;
        });
        return image;
    }
};

std::shared_ptr<UIImage> UIImage::imageWithDataDecodedOnUse(const std::shared_ptr<NSData>& data, CGFloat scale) {
    if (!data || data->length() == 0) {
        NSLog("UIImage: no image data");
        return nullptr;
    }
    const CGImageSourceRef source = CGImageSourceCreateWithData(data, nullptr);
    // Only the header properties are read here; no pixels are decoded.
    const auto props = CGImageSourceGetCount(source) > 0 ? CGImageSourceCopyPropertiesAtIndex(source, 0, nullptr) : nullptr;
    const int64_t width = props ? (*props)[kCGImagePropertyPixelWidth].integerValue() : 0;
    const int64_t height = props ? (*props)[kCGImagePropertyPixelHeight].integerValue() : 0;
    // A missing, zero or negative dimension means nothing usable was read, and no image is
    // returned.
    if (width <= 0 || height <= 0) return nullptr;  // ImageIO logged why
    auto ui = std::make_shared<UIImage>();
    ui->deferred_ = std::make_shared<Deferred>();
    ui->deferred_->data = data;
    ui->deferred_->width = static_cast<size_t>(width);
    ui->deferred_->height = static_cast<size_t>(height);
    ui->scale_ = scale > 0 ? scale : 1.0;
    // props is non-null here, since a positive width required it.
    ui->orientation_ = UIImageOrientationFromEXIF((*props)[kCGImagePropertyOrientation].intValue());
    return ui;
}

// For a deferred image, the first call here does the decode.
CGImageRef UIImage::CGImage() const { return deferred_ ? deferred_->get() : image_; }

// Only deferred images keep their encoded data; others give nullptr.
std::shared_ptr<NSData> UIImage::encodedData() const { return deferred_ ? deferred_->data : nullptr; }

// An image not made deferred always counts as decoded.
bool UIImage::isDecoded() const { return !deferred_ || deferred_->decoded; }

std::shared_ptr<UIImage> UIImage::imageWithContentsOfFile(const std::string& path) {
    const auto data = NSData::dataWithContentsOfFile(path);
    if (!data) {
        NSLog("UIImage: cannot read %@", path);
        return nullptr;
    }
    // "name@2x.png" holds a double-resolution image, as the platform reads file names.
    const size_t slash = path.find_last_of('/');
    std::string stem = path.substr(slash == std::string::npos ? 0 : slash + 1);
    stem = stem.substr(0, stem.find_last_of('.'));
    CGFloat scale = 1;
    // The stem must be longer than the suffix, so a bare "@2x.png" stays at scale 1.
    if (stem.size() > 3 && stem.compare(stem.size() - 3, 3, "@2x") == 0) scale = 2;
    if (stem.size() > 3 && stem.compare(stem.size() - 3, 3, "@3x") == 0) scale = 3;
    return imageWithData(data, scale);
}

std::shared_ptr<UIImage> UIImage::imageWithCGImage(const CGImageRef& image, CGFloat scale,
                                                   UIImageOrientation orientation) {
    if (!image) return nullptr;
    auto ui = std::make_shared<UIImage>();
    ui->image_ = image;
    ui->scale_ = scale > 0 ? scale : 1.0;
    // An out-of-range orientation falls back to up.
    ui->orientation_ = orientation >= 0 && orientation < 8 ? orientation : UIImageOrientationUp;
    return ui;
}

std::shared_ptr<UIImage> UIImage::imageNamed(const std::string& name) {
    // Copying the resolver under the lock and calling it outside lets a resolver call imageNamed
    // or setNamedImageResolver without deadlock.
    NamedImageResolver r;
    {
        std::lock_guard<std::mutex> lock(resolverMutex());
        r = resolver();
    }
    // With no resolver set, every name gives nullptr.
    return r ? r(name) : nullptr;
}

void UIImage::setNamedImageResolver(NamedImageResolver r) {
    std::lock_guard<std::mutex> lock(resolverMutex());
    resolver() = std::move(r);
}

std::shared_ptr<UIImage> UIImage::animatedImageWithImages(const std::vector<std::shared_ptr<UIImage>>& images,
                                                          NSTimeInterval duration) {
    if (images.empty() || !images.front()) return nullptr;
    auto ui = std::make_shared<UIImage>();
    ui->images_ = images;
    ui->duration_ = duration;
    // The scale comes from the first frame; the other frames are not checked or required to be
    // non-null.
    ui->scale_ = images.front()->scale();
    return ui;
}

CGSize UIImage::size() const {
    // An animated image takes its size from its first frame.
    if (!images_.empty()) return images_.front()->size();
    const size_t pw = deferred_ ? deferred_->width : image_ ? image_->width() : 0;
    const size_t ph = deferred_ ? deferred_->height : image_ ? image_->height() : 0;
    if (pw == 0 || ph == 0) return CGSizeZero;
    // Points are pixels divided by scale, with the axes swapped for sideways orientations: 3000 x
    // 2000 pixels at scale 2, oriented right, gives 1000 x 1500.
    const CGFloat w = CGFloat(pw) / scale_, h = CGFloat(ph) / scale_;
    return vb::orientationSwapsAxes(orientation_) ? CGSizeMake(h, w) : CGSizeMake(w, h);
}

// The copy shares the CGImage and the Deferred state, so a decode through one copy serves all of
// them.
std::shared_ptr<UIImage> UIImage::copy() const {
    auto ui = std::make_shared<UIImage>();
    ui->image_ = image_;
    ui->deferred_ = deferred_;
    ui->scale_ = scale_;
    ui->orientation_ = orientation_;
    ui->images_ = images_;
    ui->duration_ = duration_;
    ui->renderingMode_ = renderingMode_;
    ui->capInsets_ = capInsets_;
    ui->resizingMode_ = resizingMode_;
    return ui;
}

std::shared_ptr<UIImage> UIImage::imageWithRenderingMode(UIImageRenderingMode mode) const {
    auto ui = copy();
    ui->renderingMode_ = mode;
    return ui;
}

std::shared_ptr<UIImage> UIImage::resizableImageWithCapInsets(UIEdgeInsets insets, UIImageResizingMode mode) const {
    auto ui = copy();
    ui->capInsets_ = insets;
    ui->resizingMode_ = mode;
    return ui;
}

std::string UIImage::description() const {
    const CGSize s = size();
    std::string text = NSString::stringWithFormat("<UIImage: %g x %g @%gx, orientation %d", s.width, s.height,
                                                  scale_, int(orientation_));
    if (!images_.empty()) text += NSString::stringWithFormat(", %d frames", int(images_.size()));
    return text + ">";
}

namespace {
std::shared_ptr<NSData> represent(const std::shared_ptr<UIImage>& image, const char* type,
                                  const std::shared_ptr<NSDictionary>& props) {
    // Calling CGImage decodes a deferred image here if needed.
    if (!image || !image->CGImage()) return nullptr;
    auto out = NSData::data();
    const auto dest = CGImageDestinationCreateWithData(out, type, 1, nullptr);
    CGImageDestinationAddImage(dest, image->CGImage(), props);
    // Gives nullptr when encoding fails.
    return CGImageDestinationFinalize(dest) ? out : nullptr;
}
}  // namespace

std::shared_ptr<NSData> UIImagePNGRepresentation(const std::shared_ptr<UIImage>& image) {
    // PNG gets no orientation property, so its pixels are written as stored.
    return represent(image, "public.png", nullptr);
}

std::shared_ptr<NSData> UIImageJPEGRepresentation(const std::shared_ptr<UIImage>& image, CGFloat quality) {
    if (!image) return nullptr;
    // quality is passed to ImageIO unchecked.
    auto props = NSDictionary::with({{kCGImageDestinationLossyCompressionQuality, quality}});
    // A non-up orientation is recorded as an EXIF tag; the pixels themselves stay as stored.
    if (image->imageOrientation() != UIImageOrientationUp)
        props->setObject(UIImageOrientationToEXIF(image->imageOrientation()), kCGImagePropertyOrientation);
    return represent(image, "public.jpeg", props);
}

bool vb::orientationSwapsAxes(UIImageOrientation o) {
    return o == UIImageOrientationLeft || o == UIImageOrientationRight || o == UIImageOrientationLeftMirrored ||
           o == UIImageOrientationRightMirrored;
}

// Maps the stored pixels, drawn into a rectangle at the origin, onto a w x h y-up box. For down,
// (x, y) goes to (w - x, h - y). For left, drawing into h x w, (x, y) goes to (w - y, x). Mirrors
// flip across the drawn rectangle's width, which is h for turned orientations.
CGAffineTransform vb::orientationTransform(UIImageOrientation o, CGFloat w, CGFloat h) {
    // The turn first, then the mirror, each applied to what was built so far.
    CGAffineTransform t = CGAffineTransformIdentity;
    switch (o) {
    case UIImageOrientationDown:
    case UIImageOrientationDownMirrored:
        t = CGAffineTransformRotate(CGAffineTransformTranslate(t, w, h), M_PI);
        break;
    case UIImageOrientationLeft:
    case UIImageOrientationLeftMirrored:
        t = CGAffineTransformRotate(CGAffineTransformTranslate(t, w, 0), M_PI / 2);
        break;
    case UIImageOrientationRight:
    case UIImageOrientationRightMirrored:
        t = CGAffineTransformRotate(CGAffineTransformTranslate(t, 0, h), -M_PI / 2);
        break;
    default: break;
    }
    switch (o) {
    case UIImageOrientationUpMirrored:
    case UIImageOrientationDownMirrored:
        t = CGAffineTransformScale(CGAffineTransformTranslate(t, w, 0), -1, 1);
        break;
    case UIImageOrientationLeftMirrored:
    case UIImageOrientationRightMirrored:
        t = CGAffineTransformScale(CGAffineTransformTranslate(t, h, 0), -1, 1);
        break;
    default: break;
    }
    return t;
}

void vb::drawImageInRect(const CGContextRef& c, const UIImage& image, CGRect rect, CGBlendMode mode, CGFloat alpha) {
    // An animated image draws its first frame.
    const CGImageRef pixels = image.images().empty() ? image.CGImage() : image.images().front()->CGImage();
    if (!c || !pixels || CGRectIsEmpty(rect)) return;
    const UIImageOrientation o = image.images().empty() ? image.imageOrientation()
                                                        : image.images().front()->imageOrientation();
    // Standardizing makes a rectangle given with negative width or height draw the same as its
    // positive form.
    const CGRect r = CGRectStandardize(rect);
    const CGFloat w = r.size.width, h = r.size.height;
    CGContextSaveGState(c);
    CGContextSetBlendMode(c, mode);
    CGContextSetAlpha(c, alpha);
    // Into a y-up box of the display size at the rectangle: UIKit space is y down.
    CGContextTranslateCTM(c, r.origin.x, r.origin.y + h);
    CGContextScaleCTM(c, 1, -1);
    CGContextConcatCTM(c, vb::orientationTransform(o, w, h));
    const bool turned = vb::orientationSwapsAxes(o);
    // The drawn rectangle has the stored pixels' proportions. For turned orientations its sides
    // are swapped, so after the transform it fills w x h.
    CGContextDrawImage(c, CGRectMake(0, 0, turned ? h : w, turned ? w : h), pixels);
    CGContextRestoreGState(c);
}
