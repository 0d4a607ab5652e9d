// Preset XMP reader. Keys are found by comparing bytes at every position; every comparison is bounded by
// the text's length, and values are parsed from the zero-terminated text.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "tonemap/xmp_reader.h"

namespace {

constexpr const char* kNamespaceKey = "xmlns:qvra=";
constexpr int32_t kNamespaceDeclLength = 35;  // xmlns:qvra= + quote + 23-character URI
constexpr const char* kAuxDecl = "xmlns:aux=";
constexpr const char* kAuxUri = "http://ns.adobe.com/exif/1.0/aux/";
// The declaration is xmlns:aux= (10) plus a quote (1) plus the 33-character aux URI, giving 44.
constexpr int32_t kAuxDeclLength = 44;
// The most characters scanned for the end of the lens value.
constexpr int32_t kLensValueWindow = 64;

// A bounded view of the preset text. The length includes the terminating zero, which
// read_xmp_settings checks, so strtol and strtof always stop inside the buffer.
class Text {
public:
    Text(const char* text, int32_t length) : t_(text), n_(length) {}

    // True when `word` lies at pos, compared over its own length without passing the text's end.
    bool at(int32_t pos, const char* word, int32_t len) const {
        // pos ≤ n_ − len keeps the compare inside the buffer. With n_ = 10 and len 3, only
        // positions 0 to 7 can match.
        return pos >= 0 && pos <= n_ - len && std::memcmp(t_ + pos, word, static_cast<size_t>(len)) == 0;
    }
    bool at(int32_t pos, const char* word) const { return at(pos, word, static_cast<int32_t>(std::strlen(word))); }

    // First position >= from where `key` starts; *end (optional) receives where the scan stopped.
    int32_t find(const char* key, int32_t from, int32_t* end = nullptr) const {
        const int32_t len = static_cast<int32_t>(std::strlen(key));
        int32_t p = from < 0 ? 0 : from;
        // Candidate starts stop where the key would reach the terminator. With n_ = 20 and a
        // 5-character key, starts up to 14 are tried, and a miss reports 15 through end.
        for (; p + len <= n_ - 1; ++p)
            if (t_[p] == key[0] && std::memcmp(t_ + p, key, static_cast<size_t>(len)) == 0) return p;
        if (end) *end = p;
        return -1;
    }

    // Number parsers in the manner of "%d" and "%f": leading white space, then a number. Non-finite
    // values count as unparsed so that no slot ever holds inf or NaN.
    bool read_int(int32_t pos, int32_t* out, int32_t* next = nullptr) const {
        if (pos < 0 || pos >= n_) return false;
        const char* s = t_ + pos;
        char* e = nullptr;
        // The zero terminator stops strtol, and leading white space is skipped. Results beyond the
        // int32 range are clamped to its ends.
        const long v = std::strtol(s, &e, 10);
        if (e == s) return false;
        *out = v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v));
        if (next) *next = pos + static_cast<int32_t>(e - s);
        return true;
    }
    bool read_float(int32_t pos, float* out) const {
        if (pos < 0 || pos >= n_) return false;
        const char* s = t_ + pos;
        char* e = nullptr;
        const float v = std::strtof(s, &e);
        if (e == s || !std::isfinite(v)) return false;
        *out = v;
        return true;
    }

    const char* data() const { return t_; }
    int32_t length() const { return n_; }

private:
    const char* t_;
    int32_t n_;
};

struct Word {
    const char* text;
    float value;
};

struct MethodName {
    const char* name;
    int32_t method;
};

// Several names share a method number. The first name found as a prefix at the value position
// wins.
const MethodName kMethodNames[] = {
    {"Ostrivane", 1},       {"Pellumar", 2},           {"Quorvane", 1},       {"Tassilune", 2},
    {"Brevadine", 3},       {"Fusion/Kelpra", 10},     {"Fusion/Ammoret", 10}, {"Fusion/Trevisk", 11},
    {"Fusion/Dolvane", 15}, {"Fusion/Vindlebarr", 15}, {"Fusion/Sarnith", 15},
};

// The first word found wins, trying pos before pos + 1, so "Very High" at pos is not read as
// "High" at pos + 1.
const Word kSmoothingWords[] = {{"Very High", 0}, {"High", 1}, {"Medium", 2}, {"Low", 3}, {"Very Low", 4}};
// Medium High and Medium Low come before Medium, because Medium is their prefix and would
// otherwise match first.
const Word kMicrocontrastWords[] = {{"High", 0},  {"Medium High", -2}, {"Medium Low", -6},
                                    {"Medium", -2}, {"Low", -9},        {"Very Low", -10}};
const Word kSmoothingModeWords[] = {{"Light", 0}, {"Slider", 1}};

// Int and Float store the parsed number, Gamma and CubeClip convert it, and Pano stores 1 for Yes
// and 0 otherwise.
enum class Kind { Int, Float, Gamma, CubeClip, Pano };

// The range each key's slot may take, per method: wide enough for every preset a person would make,
// narrow enough that the engines' conversions of these values to integers and table positions stay
// defined. A value read from the text is brought into its range; lo == hi marks a slot no number fills.
struct Range {
    float lo, hi;
};
using Ranges = Range[20];
constexpr Range kPercent{0.0f, 100.0f};
constexpr Range kSigned10{-10.0f, 10.0f};
constexpr Range kUnsigned10{0.0f, 10.0f};
constexpr Range kNone{0.0f, 0.0f};
// Colour temperature in steps of 260 K from 6500 K (1300 K to 11700 K), and the smoothing slider, whose
// solver runs 50 x 3^(v / 10) iterations.
constexpr Range kSigned20{-20.0f, 20.0f};

// Method 1 (and the keys method 2 shares with it).
constexpr Ranges kMethod1Ranges = {
    kSigned10,   kPercent,  kPercent, kUnsigned10, kUnsigned10, kNone,     kSigned10, kUnsigned10, kPercent, kPercent,
    kPercent,    kPercent,  kSigned20, kSigned10,  kSigned10,   kNone,     kNone,     kSigned20,   kNone,    kNone};
constexpr Ranges kMethod2Ranges = {
    kSigned10, kPercent, kPercent, kUnsigned10, kUnsigned10, kNone, kNone, kNone, kNone, kNone,
    kNone,     kNone,    kSigned20, kSigned10,  kNone,       kNone, kNone, kNone, kNone, kNone};
constexpr Ranges kMethod3Ranges = {
    kPercent, kSigned10, kPercent, kUnsigned10, kUnsigned10, kNone, kNone, kNone, kSigned10, kNone,
    kNone,    kNone,     kSigned20, kSigned10,  kNone,       kNone, kNone, kNone, kNone,     kNone};
constexpr Ranges kMethod10Ranges = {
    kSigned10, kSigned10, kNone, kSigned10, kUnsigned10, kUnsigned10, kSigned10, kNone, kUnsigned10, kNone,
    kNone,     kNone,     kNone, kNone,     kNone,       kNone,       kNone,     kNone, kNone,       kNone};
constexpr Ranges kMethod11Ranges = {
    kPercent, kSigned10, kPercent, kNone, kNone, kNone, kNone, kNone, kNone, kNone,
    kNone,    kNone,     kNone,    kNone, kNone, kNone, kNone, kNone, kNone, kNone};
constexpr Ranges kMethod15Ranges = {
    kSigned10, kSigned10, kSigned10, kSigned10, kNone, kNone, kSigned10, kNone, kUnsigned10, kNone,
    kNone,     kNone,     kNone,     kNone,     kNone, kNone, kNone,     kNone, kNone,       kNone};

// Methods without a table get no ranges, and KeyReader then stores values unclamped.
const Range* ranges_of(int32_t method) {
    switch (method) {
    case 1: return kMethod1Ranges;
    case 2: return kMethod2Ranges;
    case 3: return kMethod3Ranges;
    case 10: return kMethod10Ranges;
    case 11: return kMethod11Ranges;
    case 15: return kMethod15Ranges;
    default: return nullptr;
    }
}

// Reads the values of one method's keys. Each key is looked up from the Method key onwards; its value sits
// at key + length + s, or one character later.
class KeyReader {
public:
    // Holds references to the text and the settings, so both must outlive the reader.
    KeyReader(const Text& text, int32_t from, int32_t s, const Range* ranges, methodSettings* settings)
        : t_(text), from_(from), s_(s), ranges_(ranges), out_(*settings) {}

    // Position of the value of `key`, or -1 when the key is absent.
    int32_t value_at(const char* key, int32_t keyLength) const {
        // s is 2 in attribute form, skipping =", and 1 in element form, skipping >. For
        // qvra:Strength="30" the value starts at key + 13 + 2.
        const int32_t k = t_.find(key, from_);
        return k < 0 ? -1 : k + keyLength + s_;
    }
    int32_t value_at(const char* key) const { return value_at(key, static_cast<int32_t>(std::strlen(key))); }

    bool number(int32_t pos, Kind kind, float* v) const {
        if (kind == Kind::Int) {
            int32_t i = 0;
            if (!t_.read_int(pos, &i)) return false;
            *v = static_cast<float>(i);
            return true;
        }
        return t_.read_float(pos, v);
    }

    // Parses at pos, then pos + 1; false leaves the slot as it is.
    bool value(int32_t pos, Kind kind, float* v) const {
        if (pos < 0) return false;
        for (int32_t p = pos; p <= pos + 1; ++p) {
            // Pano returns on the first pass: 1 only when Yes sits exactly at pos, and 0 in every
            // other case, including an absent quote shift.
            if (kind == Kind::Pano) {
                *v = t_.at(p, "Yes") ? 1.0f : 0.0f;
                return true;
            }
            float raw = 0.0f;
            if (!number(p, kind, &raw)) continue;
            // A gamma g becomes the slider (1 − log2 g) × 50: g = 1 gives 50, 2 gives 0 and 0.5
            // gives 100. This is the inverse of make_setup's 2^((50 − gamma)/50).
            if (kind == Kind::Gamma) {
                if (!(raw > 0.0f)) return false;  // no gamma below or at zero has a logarithm
                *v = static_cast<float>((std::log(static_cast<double>(raw)) / -std::log(2.0) + 1.0) * 50.0);
                return true;
            }
            if (kind == Kind::CubeClip) {
                // The clip is remapped as 10 × (raw/10)^3.064: 10 stays 10 and 5 becomes about
                // 1.2. A negative raw makes pow return NaN, which the finite check rejects.
                const double c = 10.0 * std::pow(static_cast<double>(raw) / 10.0, 3.063922574380088);
                if (!std::isfinite(c)) return false;
                *v = static_cast<float>(c);
                return true;
            }
            *v = raw;
            return true;
        }
        return false;
    }

    void key(const char* name, int slot, Kind kind) { at(value_at(name), slot, kind); }
    void at(int32_t pos, int slot, Kind kind) {
        float v = 0.0f;
        if (!value(pos, kind, &v)) return;
        const Range r = ranges_ ? ranges_[slot] : kNone;
        // Clamping applies only to real ranges: 35 in a kSigned20 slot stores 20, while a kNone
        // slot stores the value as read.
        if (r.lo < r.hi) v = v < r.lo ? r.lo : (v > r.hi ? r.hi : v);
        out_[static_cast<size_t>(slot)] = v;
    }

    template <size_t N>
    void word(int32_t pos, int slot, const Word (&words)[N]) {
        if (pos < 0) return;
        for (int32_t p = pos; p <= pos + 1; ++p)
            for (const Word& w : words)
                if (t_.at(p, w.text)) {
                    out_[static_cast<size_t>(slot)] = w.value;
                    return;
                }
    }

    int32_t s() const { return s_; }

private:
    const Text& t_;
    int32_t from_;
    int32_t s_;
    const Range* ranges_;
    methodSettings& out_;
};

void read_method1(KeyReader& r, const Text& t, int32_t from, int32_t major, int32_t minor, methodSettings& out) {
    // Versions 2.x and older read integers, so "30.5" stores 30 because strtol stops at the dot.
    const Kind num = major <= 2 ? Kind::Int : Kind::Float;
    r.key("qvra:Luminosity", 0, num);
    r.key("qvra:Strength", 1, num);
    r.key("qvra:ColorSaturation", 2, num);
    r.key("qvra:WhiteClip", 3, Kind::Float);
    r.key("qvra:BlackClip", 4, Kind::Float);
    // The mode is read first because slot 16 chooses how Smoothing is read: 1 means a number into
    // slot 17, and 0 means a word into slot 5. Without the key, slot 16 keeps its default.
    r.word(r.value_at("qvra:SmoothingMode"), 16, kSmoothingModeWords);

    // The separator is part of this key so that it does not match SmoothingMode; the value still starts
    // s characters after "qvra:Smoothing".
    const int32_t smoothing = r.value_at(r.s() == 2 ? "qvra:Smoothing=" : "qvra:Smoothing>", 14);
    if (out[16] == 1.0f)
        r.at(smoothing, 17, Kind::Float);
    else if (out[16] == 0.0f)
        r.word(smoothing, 5, kSmoothingWords);

    const int32_t micro = r.value_at("qvra:Microcontrast");
    // A word is read when major ≤ 2 and minor ≤ 4, so 2.4 and 1.3 use words while 2.5 and 3.0 read
    // a number.
    if (major <= 2 && minor <= 4)
        r.word(micro, 6, kMicrocontrastWords);
    else
        r.at(micro, 6, num);

    // Both key names are 19 characters long. Whichever appears first fills slot 7.
    const int32_t noise = t.find("qvra:NoiseSmoothing", from);
    const int32_t microSmooth = t.find("qvra:Microsmoothing", from);
    if (noise >= 0 && (microSmooth < 0 || noise < microSmooth))
        r.at(noise + 19 + r.s(), 7, num);
    else if (microSmooth >= 0)
        r.at(microSmooth + 19 + r.s(), 7, num);

    const int32_t gamma = r.value_at("qvra:Gamma");
    // An absent Gamma gives 50, which make_setup turns into exponent 1.
    if (gamma < 0)
        out[8] = 50.0f;
    else
        r.at(gamma, 8, Kind::Gamma);
    r.key("qvra:HighlightsSmoothing", 9, num);
    r.key("qvra:ShadowsSmoothing", 10, num);
    r.key("qvra:ShadowsClipping", 11, num);
    r.key("qvra:ColorTemperature", 12, num);
    r.key("qvra:SaturationHighlights", 13, num);
    r.key("qvra:SaturationShadows", 14, num);
    r.key("qvra:IsPano360", 15, Kind::Pano);
}

// Slot numbers differ per method. A key only overwrites its slot when a value parses, so missing
// keys keep the defaults.
void read_method_keys(int32_t method, KeyReader& r, const Text& t, int32_t from, int32_t major, int32_t minor,
                      methodSettings& out) {
    const Kind num = major <= 2 ? Kind::Int : Kind::Float;
    const Kind f = Kind::Float;
    switch (method) {
    case 1:
        read_method1(r, t, from, major, minor, out);
        break;
    case 2:
        r.key("qvra:Brightness", 0, num);
        r.key("qvra:Compression", 1, num);
        r.key("qvra:Contrast", 2, num);
        r.key("qvra:WhiteClip", 3, f);
        r.key("qvra:BlackClip", 4, f);
        r.key("qvra:ColorTemperature", 12, num);
        r.key("qvra:Saturation", 13, num);
        break;
    case 3:
        r.key("qvra:Strength", 0, f);
        r.key("qvra:ToneCompression", 1, f);
        r.key("qvra:LightingEffect", 2, f);
        r.key("qvra:WhiteClip", 3, Kind::CubeClip);
        r.key("qvra:BlackClip", 4, Kind::CubeClip);
        r.key("qvra:Midtone", 8, f);
        r.key("qvra:ColorTemperature", 12, f);
        r.key("qvra:Saturation", 13, f);
        r.key("qvra:IsPano360", 15, Kind::Pano);
        break;
    case 10:
        r.key("qvra:Accentuation", 0, f);
        r.key("qvra:BlendingPoint", 1, f);
        r.key("qvra:Saturation", 3, f);
        r.key("qvra:WhiteClip", 4, f);
        r.key("qvra:BlackClip", 5, f);
        r.key("qvra:MidtonesAdjustment", 6, f);
        r.key("qvra:IsPano360", 7, Kind::Pano);
        r.key("qvra:Sharpness", 8, f);
        break;
    case 11:
        r.key("qvra:Strength", 0, f);
        r.key("qvra:Saturation", 1, f);
        r.key("qvra:Radius", 2, f);
        break;
    case 15:
        r.key("qvra:DepthHighlights", 0, f);
        r.key("qvra:Highlights", 1, f);
        r.key("qvra:Shadows", 2, f);
        r.key("qvra:Saturation", 3, f);
        r.key("qvra:Brightness", 6, f);
        r.key("qvra:LocalContrast", 8, f);
        r.key("qvra:IsPano360", 7, Kind::Pano);
        break;
    default:
        break;  // methods without keys keep their defaults
    }
}

// Lens mode: copies the aux:Lens value, bounded by the window and by the caller's capacity.
int32_t read_lens(const Text& t, char* lensOut, int32_t lensCapacity) {
    // Returns 0 when there is no aux declaration. Otherwise it returns the text position where the
    // lens search or copy stopped.
    if (t.length() < kAuxDeclLength + 1) return 0;
    int32_t decl = -1;
    // A match needs a quote at p + 10 and the aux URI right after it.
    for (int32_t p = 0; p + kAuxDeclLength <= t.length() - 1 && decl < 0; ++p) {
        if (!t.at(p, kAuxDecl)) continue;
        const char q = t.data()[p + 10];
        if ((q == '"' || q == '\'') && t.at(p + 11, kAuxUri)) decl = p;
    }
    if (decl < 0) return 0;

    int32_t pos = decl + kAuxDeclLength;
    int32_t end = pos;
    int32_t key = -1;
    // Only aux:Lens followed by = or > is accepted, so names that merely start with aux:Lens are
    // skipped.
    while ((key = t.find("aux:Lens", pos, &end)) >= 0) {
        const char c = key + 8 < t.length() ? t.data()[key + 8] : '\0';
        if (c == '=' || c == '>') break;
        pos = key + 1;
    }
    if (key < 0) return end;

    // In attribute form the value starts after =", at key + 10. In element form it starts after >,
    // at key + 9.
    const bool attribute = t.data()[key + 8] == '=';
    const int32_t start = key + (attribute ? 10 : 9);
    int32_t p = start;
    // The end is a closing quote or the closing tag, within 64 characters. No end in that window,
    // or an empty value, copies nothing.
    for (; p < start + kLensValueWindow && p < t.length() - 1; ++p)
        if (attribute ? t.data()[p] == '"' : t.at(p, "</aux:Lens")) break;
    const bool closed = p < t.length() - 1 && (attribute ? t.data()[p] == '"' : t.at(p, "</aux:Lens"));
    if (!closed || p == start) return p;
    if (lensOut && lensCapacity > 0) {
        // At most lensCapacity bytes are copied as they stand, so a 20-character value into
        // capacity 16 copies 16.
        const int32_t n = p - start < lensCapacity ? p - start : lensCapacity;
        std::memcpy(lensOut, t.data() + start, static_cast<size_t>(n));
    }
    return p;
}

}  // namespace

// The text must end in its zero, or the result is −3. After lens mode, it finds the namespace
// declaration, the first parsable Version after it, and then the Method key. expected −1 only
// reports the method number. 0 accepts an absent Method and loads method-0 defaults. Any other
// value must match the named method, or the result is −5.
int32_t read_xmp_settings(int32_t expected, int32_t length, const char* text, char* lensOut, int32_t lensCapacity,
                          methodSettings* settings) {
    if (!text || length < 1 || text[length - 1] != '\0') return -3;
    const Text t(text, length);
    if (expected == kXmpLensMode) return read_lens(t, lensOut, lensCapacity);
    if (length < kNamespaceDeclLength + 1) return 0;

    int32_t ns = -1;
    // The bound leaves room for the whole declaration plus the terminator.
    for (int32_t p = 0; p + kNamespaceDeclLength + 1 < length && ns < 0; ++p) {
        if (!t.at(p, kNamespaceKey)) continue;
        const char q = text[p + 11];
        // A quote at p + 11, then the 23-character preset URI from p + 12.
        if ((q == '"' || q == '\'') && t.at(p + 12, kPresetNamespaceUri, 23)) ns = p;
    }
    if (ns < 0) return 0;

    int32_t major = 0, minor = 0;
    int32_t methodFrom = ns + kNamespaceDeclLength;
    // Tries each Version key in turn until one reads as major.minor. For qvra:Version="2.4", the
    // two positions tried cover both the attribute form and the element form.
    for (int32_t from = methodFrom;;) {
        int32_t end = 0;
        const int32_t key = t.find("qvra:Version", from, &end);
        if (key < 0) {
            methodFrom = end;  // no usable version: the method search finds nothing after this
            break;
        }
        bool ok = false;
        for (int32_t at = key + 13; at <= key + 14 && !ok; ++at) {
            int32_t next = 0;
            int32_t a = 0, b = 0;
            if (!t.read_int(at, &a, &next) || next >= length || text[next] != '.') continue;
            if (!t.read_int(next + 1, &b)) continue;
            major = a;
            minor = b;
            ok = true;
        }
        if (ok) {
            // The method search resumes right after the Version key.
            methodFrom = key + 12;
            break;
        }
        from = key + 1;
    }

    int32_t searchEnd = 0;
    const int32_t methodKey = t.find("qvra:Method", methodFrom, &searchEnd);
    if (methodKey < 0) {
        if (expected != 0) return -5;
        default_method_settings(0, settings);
        return searchEnd;
    }
    // An equals sign right after qvra:Method marks attribute form, whose values sit two characters
    // past the key name.
    const int32_t s = methodKey + 11 < length && text[methodKey + 11] == '=' ? 2 : 1;
    int32_t method = 0;
    for (const MethodName& m : kMethodNames)
        if (t.at(methodKey + 11 + s, m.name)) {
            method = m.method;
            break;
        }
    // A probe call returns the method number, or 0 for an unknown name, without touching settings.
    if (expected == -1) return method;
    if (method != expected) return -5;

    // Defaults first, so every slot the text does not name keeps a defined value.
    default_method_settings(expected, settings);
    KeyReader reader(t, methodKey, s, ranges_of(expected), settings);
    read_method_keys(expected, reader, t, methodKey, major, minor, *settings);
    return methodKey;
}
