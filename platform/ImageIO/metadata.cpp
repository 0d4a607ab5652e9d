// The table between platform metadata keys and exiv2 keys, and the conversions of each value kind.
#include "metadata.h"

#include <ImageIO/CGImageProperties.h>

#include <cmath>
#include <cstdio>
#include <mutex>

#include <exiv2/exiv2.hpp>

namespace imageio {
namespace {

// Selects how readValue and writeValue convert between an exiv2 value and a platform Value; each
// row of kFields carries exactly one.
enum class Kind {
    Integer,      // SHORT or LONG
    IntegerList,  // e.g. ISOSpeedRatings, an array of numbers
    Rational,     // unsigned rational as a double
    SRational,    // signed rational as a double
    Text,         // ASCII
    Coordinate,   // GPS degrees as three rationals, written from a positive double
    Time,         // GPS time stamp "HH:mm:ss.SS" as three rationals
};

// One row of the mapping. The platform key and the exiv2 key are spelled independently, so a row's
// platform key need not match the exiv2 tag name.
struct Field {
    const char* dictionary;  // "{Exif}", "{TIFF}" or "{GPS}"
    const char* key;         // the platform's key
    const char* exiv2;       // the exiv2 key
    Kind kind;
};

// The only keys either direction handles: readMetadata copies just these rows out of a file, and
// writeMetadata writes just these rows (plus the GPS version and top-level orientation) into one.
const Field kFields[] = {
    {"{Exif}", "ExposureTime", "Exif.Photo.ExposureTime", Kind::Rational},
    {"{Exif}", "FNumber", "Exif.Photo.FNumber", Kind::Rational},
    {"{Exif}", "ExposureProgram", "Exif.Photo.ExposureProgram", Kind::Integer},
    {"{Exif}", "ISOSpeedRatings", "Exif.Photo.ISOSpeedRatings", Kind::IntegerList},
    {"{Exif}", "DateTimeOriginal", "Exif.Photo.DateTimeOriginal", Kind::Text},
    {"{Exif}", "DateTimeDigitized", "Exif.Photo.DateTimeDigitized", Kind::Text},
    {"{Exif}", "ShutterSpeedValue", "Exif.Photo.ShutterSpeedValue", Kind::SRational},
    {"{Exif}", "ApertureValue", "Exif.Photo.ApertureValue", Kind::Rational},
    {"{Exif}", "BrightnessValue", "Exif.Photo.BrightnessValue", Kind::SRational},
    {"{Exif}", "ExposureBiasValue", "Exif.Photo.ExposureBiasValue", Kind::SRational},
    {"{Exif}", "MaxApertureValue", "Exif.Photo.MaxApertureValue", Kind::Rational},
    {"{Exif}", "SubjectDistance", "Exif.Photo.SubjectDistance", Kind::Rational},
    {"{Exif}", "MeteringMode", "Exif.Photo.MeteringMode", Kind::Integer},
    {"{Exif}", "LightSource", "Exif.Photo.LightSource", Kind::Integer},
    {"{Exif}", "Flash", "Exif.Photo.Flash", Kind::Integer},
    {"{Exif}", "FocalLength", "Exif.Photo.FocalLength", Kind::Rational},
    {"{Exif}", "SubjectArea", "Exif.Photo.SubjectArea", Kind::IntegerList},
    {"{Exif}", "ColorSpace", "Exif.Photo.ColorSpace", Kind::Integer},
    {"{Exif}", "PixelXDimension", "Exif.Photo.PixelXDimension", Kind::Integer},
    {"{Exif}", "PixelYDimension", "Exif.Photo.PixelYDimension", Kind::Integer},
    {"{Exif}", "SensingMethod", "Exif.Photo.SensingMethod", Kind::Integer},
    {"{Exif}", "ExposureMode", "Exif.Photo.ExposureMode", Kind::Integer},
    {"{Exif}", "WhiteBalance", "Exif.Photo.WhiteBalance", Kind::Integer},
    {"{Exif}", "DigitalZoomRatio", "Exif.Photo.DigitalZoomRatio", Kind::Rational},
    {"{Exif}", "FocalLenIn35mmFilm", "Exif.Photo.FocalLengthIn35mmFilm", Kind::Integer},
    {"{Exif}", "SceneCaptureType", "Exif.Photo.SceneCaptureType", Kind::Integer},
    {"{Exif}", "LensMake", "Exif.Photo.LensMake", Kind::Text},
    {"{Exif}", "LensModel", "Exif.Photo.LensModel", Kind::Text},
    {"{Exif}", "SubsecTimeOriginal", "Exif.Photo.SubSecTimeOriginal", Kind::Text},
    {"{Exif}", "SubsecTimeDigitized", "Exif.Photo.SubSecTimeDigitized", Kind::Text},
    {"{TIFF}", "Make", "Exif.Image.Make", Kind::Text},
    {"{TIFF}", "Model", "Exif.Image.Model", Kind::Text},
    {"{TIFF}", "Software", "Exif.Image.Software", Kind::Text},
    {"{TIFF}", "DateTime", "Exif.Image.DateTime", Kind::Text},
    {"{TIFF}", "ImageDescription", "Exif.Image.ImageDescription", Kind::Text},
    {"{TIFF}", "Artist", "Exif.Image.Artist", Kind::Text},
    {"{TIFF}", "Copyright", "Exif.Image.Copyright", Kind::Text},
    {"{TIFF}", "Orientation", "Exif.Image.Orientation", Kind::Integer},
    {"{TIFF}", "XResolution", "Exif.Image.XResolution", Kind::Rational},
    {"{TIFF}", "YResolution", "Exif.Image.YResolution", Kind::Rational},
    {"{TIFF}", "ResolutionUnit", "Exif.Image.ResolutionUnit", Kind::Integer},
    {"{GPS}", "LatitudeRef", "Exif.GPSInfo.GPSLatitudeRef", Kind::Text},
    {"{GPS}", "Latitude", "Exif.GPSInfo.GPSLatitude", Kind::Coordinate},
    {"{GPS}", "LongitudeRef", "Exif.GPSInfo.GPSLongitudeRef", Kind::Text},
    {"{GPS}", "Longitude", "Exif.GPSInfo.GPSLongitude", Kind::Coordinate},
    {"{GPS}", "AltitudeRef", "Exif.GPSInfo.GPSAltitudeRef", Kind::Integer},
    {"{GPS}", "Altitude", "Exif.GPSInfo.GPSAltitude", Kind::Rational},
    {"{GPS}", "TimeStamp", "Exif.GPSInfo.GPSTimeStamp", Kind::Time},
    {"{GPS}", "DateStamp", "Exif.GPSInfo.GPSDateStamp", Kind::Text},
    {"{GPS}", "DOP", "Exif.GPSInfo.GPSDOP", Kind::Rational},
    {"{GPS}", "Speed", "Exif.GPSInfo.GPSSpeed", Kind::Rational},
    {"{GPS}", "SpeedRef", "Exif.GPSInfo.GPSSpeedRef", Kind::Text},
    {"{GPS}", "ImgDirection", "Exif.GPSInfo.GPSImgDirection", Kind::Rational},
    {"{GPS}", "ImgDirectionRef", "Exif.GPSInfo.GPSImgDirectionRef", Kind::Text},
};

// exiv2 keeps global state (its log handler, the type registry); one caller at a time.
std::mutex& exiv2Mutex() {
    // A function-local static is built once, on first use, with thread-safe initialisation.
    // readMetadata and writeMetadata each hold it for their whole body.
    static std::mutex m;
    return m;
}

void quietExiv2() {
    // The log level is global, so it is muted once for the process rather than on every call.
    static std::once_flag once;
    std::call_once(once, [] { Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute); });
}

// Closest fraction with a denominator up to 1e6 (continued fractions). Exposure times such as 1/60
// come out exactly.
template <class R>
R toRational(double v) {
    // The sign is split off here and put back on the numerator. Unsigned callers pass a
    // non-negative value. Example: 1/60 gives the convergents 0/1 and then 1/60, which meets the
    // error test and stops.
    const bool negative = v < 0;
    double x = std::fabs(v);
    // NaN and infinities become 0/1.
    if (!std::isfinite(x)) return R(0, 1);
    // Seeds of the continued-fraction recurrence: h/k begin as 0/1 and 1/0.
    long long h0 = 0, h1 = 1, k0 = 1, k1 = 0;
    double f = x;
    for (int i = 0; i < 32; ++i) {
        const double a = std::floor(f);
        const long long h2 = (long long)a * h1 + h0, k2 = (long long)a * k1 + k0;
        // Stops before a convergent would exceed the bounds and keeps the last one that fit, so
        // the numerator fits a 32-bit field, signed or unsigned.
        if (k2 > 1000000 || h2 > 2000000000LL) break;
        h0 = h1, h1 = h2, k0 = k1, k1 = k2;
        // Ends when the remaining fraction vanishes or the convergent is within a relative 1e-12.
        // Example: 2.5 gives 2/1, then 5/2 with a zero remainder.
        if (f - a < 1e-12 || std::fabs(double(h1) / double(k1) - x) < 1e-12 * x) break;
        f = 1 / (f - a);
    }
    // k1 stays 0 only when the first step already breaks, that is when floor(x) exceeds 2e9, so
    // 3e9 becomes 0/1.
    if (k1 == 0) return R(0, 1);
    return R(static_cast<typename R::first_type>(negative ? -h1 : h1), static_cast<typename R::second_type>(k1));
}

// Rationals as doubles (toFloat would round them to single precision).
double rationalAt(const Exiv2::Value& v, long i) {
    // Unsigned rationals are read straight from the stored pairs, so numerators above the signed
    // 32-bit range keep their value. A zero denominator reads as 0.
    if (const auto* u = dynamic_cast<const Exiv2::URationalValue*>(&v)) {
        const Exiv2::URational r = u->value_.at(size_t(i));
        return r.second ? double(r.first) / double(r.second) : 0.0;
    }
    // Any other type goes through exiv2's rational conversion. When that yields a zero
    // denominator, the float conversion is used instead.
    const Exiv2::Rational r = v.toRational(i);
    return r.second ? double(r.first) / double(r.second) : double(v.toFloat(i));
}

// A nil result makes readMetadata skip the key, so a malformed entry adds nothing rather than a
// wrong value.
Value readValue(const Exiv2::Value& v, Kind kind) {
    switch (kind) {
    // Only the first component is read, even if the entry holds more.
    case Kind::Integer: return NSNumber(static_cast<int64_t>(v.toLong(0)));
    case Kind::IntegerList: {
        auto list = NSArray::array();
        for (long i = 0; i < v.count(); ++i) list->addObject(NSNumber(static_cast<int64_t>(v.toLong(i))));
        return list;
    }
    case Kind::Rational:
    // Both rational kinds read only the first component, as a double.
    case Kind::SRational: return NSNumber(rationalAt(v, 0));
    case Kind::Text: {
        // ASCII tags often carry their terminator inside the value, and it is trimmed so the
        // platform string has no trailing NULs.
        std::string s = v.toString();
        while (!s.empty() && s.back() == '\0') s.pop_back();
        return s;
    }
    case Kind::Coordinate: {
        double degrees = 0, scale = 1;
        // Degrees + minutes/60 + seconds/3600. Example: 37, 46, 29.64 gives 37.7749. The
        // hemisphere stays in the separate Ref key, so the result is never negative.
        for (long i = 0; i < v.count() && i < 3; ++i, scale *= 60) degrees += rationalAt(v, i) / scale;
        return NSNumber(degrees);
    }
    case Kind::Time: {
        // Fewer than three components cannot form a time and are skipped.
        if (v.count() < 3) return Value();
        char text[32];
        // Example: 14, 5, 9.5 formats as "14:05:09.50". The %05.2f pads the seconds to two integer
        // digits.
        std::snprintf(text, sizeof text, "%02d:%02d:%05.2f", int(rationalAt(v, 0)), int(rationalAt(v, 1)),
                      rationalAt(v, 2));
        return std::string(text);
    }
    }
    return Value();
}

// Sets one exiv2 entry from a platform value; false when the value does not fit the kind.
bool writeValue(Exiv2::ExifData& exif, const Field& field, const Value& value) {
    const Exiv2::ExifKey key(field.exiv2);
    switch (field.kind) {
    case Kind::Integer: {
        if (!value.number() && !value.isString()) return false;
        // The tag's own exiv2 type is used, or unsigned short when exiv2 has none. The number
        // reaches exiv2 as decimal text.
        const Exiv2::TypeId type = key.defaultTypeId();
        auto v = Exiv2::Value::create(type == Exiv2::invalidTypeId ? Exiv2::unsignedShort : type);
        v->read(std::to_string(value.integerValue()));
        exif.add(key, v.get());
        return true;
    }
    case Kind::IntegerList: {
        auto v = Exiv2::Value::create(key.defaultTypeId());
        std::string text;
        if (auto list = value.array()) {
            // Items are joined with spaces, so [100, 200] becomes "100 200". A single number is
            // accepted as a one-item list.
            for (const Value& item : *list) text += (text.empty() ? "" : " ") + std::to_string(item.integerValue());
        } else if (value.number()) {
            text = std::to_string(value.integerValue());
        } else {
            return false;
        }
        // An empty array, or text exiv2 cannot parse, adds nothing and reports failure.
        if (text.empty() || v->read(text) != 0) return false;
        exif.add(key, v.get());
        return true;
    }
    case Kind::Rational: {
        if (!value.number() && !value.isString()) return false;
        Exiv2::URationalValue v;
        // The unsigned type cannot hold a sign, so it is dropped: -0.5 is written as 1/2.
        v.value_.push_back(toRational<Exiv2::URational>(std::fabs(value.doubleValue())));
        exif.add(key, &v);
        return true;
    }
    case Kind::SRational: {
        if (!value.number() && !value.isString()) return false;
        Exiv2::RationalValue v;
        // The sign is kept: -1/3 is written as -1/3.
        v.value_.push_back(toRational<Exiv2::Rational>(value.doubleValue()));
        exif.add(key, &v);
        return true;
    }
    case Kind::Text: {
        if (!value.isString() && !value.number()) return false;
        Exiv2::AsciiValue v(value.stringValue());
        exif.add(key, &v);
        return true;
    }
    case Kind::Coordinate: {
        if (!value.number() && !value.isString()) return false;
        // Degrees, minutes, and seconds to 1/10000 s.
        const double d = std::fabs(value.doubleValue());
        // Example: 37.7749 gives 37 degrees, 0.7749 × 60 = 46.494 gives 46 minutes, and 0.494 × 60
        // = 29.64 seconds.
        const double degrees = std::floor(d), minutes = std::floor((d - degrees) * 60);
        const double seconds = ((d - degrees) * 60 - minutes) * 60;
        Exiv2::URationalValue v;
        v.value_.push_back({uint32_t(degrees), 1});
        v.value_.push_back({uint32_t(minutes), 1});
        // The seconds are stored in ten-thousandths, so 29.64 becomes 296400/10000.
        v.value_.push_back({uint32_t(std::llround(seconds * 10000)), 10000});
        exif.add(key, &v);
        return true;
    }
    case Kind::Time: {
        int h = 0, m = 0;
        double s = 0;
        if (const auto date = value.date()) {
            // A date gives its UTC time of day, as a location's timestamp is written.
            const double unix = date->timeIntervalSince1970();
            // Seconds since UTC midnight. Flooring keeps the result non-negative before 1970:
            // -3600 gives 82800, which is 23:00:00.
            const double day = unix - 86400 * std::floor(unix / 86400);
            h = int(day / 3600), m = int(std::fmod(day, 3600) / 60), s = std::fmod(day, 60);
        } else {
            const std::string* text = value.string();
            // A string must give all three fields, as in "14:05:09.50"; anything else fails and
            // the key is skipped.
            if (!text || std::sscanf(text->c_str(), "%d:%d:%lf", &h, &m, &s) != 3) return false;
        }
        Exiv2::URationalValue v;
        v.value_.push_back({uint32_t(h), 1});
        v.value_.push_back({uint32_t(m), 1});
        // Seconds are stored in hundredths, so 9.5 becomes 950/100.
        v.value_.push_back({uint32_t(std::llround(s * 100)), 100});
        exif.add(key, &v);
        return true;
    }
    }
    return false;
}

}  // namespace

// Exiv2 opens the bytes in memory. A file it cannot open, or one with no Exif block, returns
// before `properties` is touched.
void readMetadata(const uint8_t* data, size_t size, NSDictionary& properties) {
    std::lock_guard<std::mutex> lock(exiv2Mutex());
    quietExiv2();
    try {
        auto image = Exiv2::ImageFactory::open(data, long(size));
        if (!image.get()) return;
        image->readMetadata();
        const Exiv2::ExifData& exif = image->exifData();
        if (exif.empty()) return;
        for (const Field& field : kFields) {
            const auto it = exif.findKey(Exiv2::ExifKey(field.exiv2));
            // Absent or empty entries are skipped, leaving any value already in `properties` for
            // that key.
            if (it == exif.end() || it->count() == 0) continue;
            const Value v = readValue(it->value(), field.kind);
            if (v.isNil()) continue;
            // A dictionary is created only when its first value arrives, so a dictionary with no
            // known keys never appears.
            auto dict = properties[field.dictionary].dictionary();
            if (!dict) {
                dict = NSDictionary::dictionary();
                properties.setObject(dict, field.dictionary);
            }
            dict->setObject(v, field.key);
        }
        // The orientation is also set at the top level, beside the copy under "{TIFF}".
        const auto orientation = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        if (orientation != exif.end() && orientation->count() > 0)
            properties.setObject(NSNumber(static_cast<int64_t>(orientation->toLong(0))),
                                 kCGImagePropertyOrientation);
    } catch (const Exiv2::AnyError&) {
        // Unreadable metadata leaves the pixel properties as they are.
    } catch (const std::exception&) {
    }
}

// The Exif block is rebuilt from `properties` alone and then replaces the file's block. Exif tags
// of the file that are not in kFields are therefore not carried over.
bool writeMetadata(std::vector<uint8_t>& file, const NSDictionary& properties, bool fresh, std::string& error) {
    std::lock_guard<std::mutex> lock(exiv2Mutex());
    quietExiv2();
    try {
        Exiv2::ExifData exif;
        // Set only when at least one GPS field was actually written. A value that does not fit its
        // kind is skipped without failing the call.
        bool gps = false;
        for (const Field& field : kFields) {
            const auto dict = properties[field.dictionary].dictionary();
            if (!dict || !dict->containsKey(field.key)) continue;
            if (writeValue(exif, field, dict->objectForKey(field.key)) && std::string(field.dictionary) == "{GPS}")
                gps = true;
        }
        // Readers expect the version tag in every GPS block.
        if (gps) {
            // Added only alongside written GPS fields, with the fixed components given in the
            // text.
            auto version = Exiv2::Value::create(Exiv2::unsignedByte);
            version->read("2 2 0 0");
            exif.add(Exiv2::ExifKey("Exif.GPSInfo.GPSVersionID"), version.get());
        }
        // The top-level orientation is the one the platform writes.
        const Value orientation = properties[kCGImagePropertyOrientation];
        if (orientation.number()) {
            const long o = long(orientation.integerValue());
            // Only 1 to 8 is written. Assigning through the key replaces any orientation from the
            // "{TIFF}" dictionary, so the top-level value wins.
            if (o >= 1 && o <= 8) exif["Exif.Image.Orientation"] = uint16_t(o);
        }
        // A fresh file with nothing to write skips exiv2 entirely. A file that is not fresh is
        // still rewritten, so its old Exif block is cleared.
        if (exif.empty() && fresh) return true;
        auto image = Exiv2::ImageFactory::open(file.data(), long(file.size()));
        if (!image.get()) {
            error = "cannot open the encoded image for metadata";
            return false;
        }
        // The file's metadata is read before the write, so the other metadata exiv2 writes back is
        // loaded rather than left empty.
        image->readMetadata();
        image->setExifData(exif);
        image->writeMetadata();
        Exiv2::BasicIo& io = image->io();
        // After writing, the in-memory stream is not positioned at the start, so it is rewound
        // before the whole result is read back.
        io.seek(0, Exiv2::BasicIo::beg);
        const long length = long(io.size());
        std::vector<uint8_t> out(static_cast<size_t>(length));
        if (io.read(out.data(), length) != length) {
            error = "cannot read back the image with metadata";
            return false;
        }
        // The swap is the only step that touches `file`, so every failure path leaves it as it
        // was.
        file.swap(out);
        return true;
    } catch (const Exiv2::AnyError& e) {
        error = std::string("metadata not written: ") + e.what();
        return false;
    }
}

}  // namespace imageio
