// Text through cairo's toy font API, pinned to DejaVu Sans: fontconfig is asked once whether the files are there,
// so the pictures never depend on whichever other fonts a machine has. Font options are fixed (no hinting, grey
// antialiasing) for the same reason.
#include "context_impl.h"
#include "log.h"

#include <Foundation/NSString.h>
#include <fontconfig/fontconfig.h>

#include <cmath>
#include <cstring>
#include <mutex>

namespace {

constexpr const char* kFamily = "DejaVu Sans";

// True when fontconfig resolves the family (as cairo's toy faces ask for it) to the DejaVu Sans file itself.
bool resolvesToDejaVu(bool bold) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(kFamily));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_MEDIUM);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    bool found = false;
    FcChar8* file = nullptr;
    if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
        const char* name = std::strrchr(reinterpret_cast<const char*>(file), '/');
        name = name ? name + 1 : reinterpret_cast<const char*>(file);
        found = std::strcmp(name, bold ? "DejaVuSans-Bold.ttf" : "DejaVuSans.ttf") == 0;
    }
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return found;
}

bool fontAvailable(bool bold) {
    static std::once_flag once;
    static bool regular = false, heavy = false;
    std::call_once(once, [] {
        regular = resolvesToDejaVu(false);
        heavy = resolvesToDejaVu(true);
        if (!regular || !heavy)
            cg::log("font %s%s not found (Debian package fonts-dejavu-core); text is drawn as blocks", kFamily,
                    regular ? " Bold" : "");
    });
    return bold ? heavy : regular;
}

// `text` with every byte that does not start a valid UTF-8 sequence replaced by U+FFFD (cairo refuses the whole
// string otherwise, and its error would cost the context its clip).
std::string validUTF8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        uint32_t cp = length == 2 ? c & 0x1F : length == 3 ? c & 0x0F : c & 0x07;
        bool ok = length > 0 && i + length <= n && c != 0;
        for (size_t k = 1; ok && k < length; ++k) {
            ok = (s[i + k] & 0xC0) == 0x80;
            cp = cp << 6 | (s[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values past the last code point are invalid too.
        if (ok && length > 1) {
            static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
            ok = cp >= kLeast[length] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
        }
        if (ok) {
            out.append(text, i, length);
            i += length;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

cairo_font_options_t* fixedOptions(bool antialias) {
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, antialias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_subpixel_order(options, CAIRO_SUBPIXEL_ORDER_DEFAULT);
    return options;
}

// The stand-in without its font: one x-height block per non-space character on a 0.5 em advance.
void drawBlocks(CGContext& c, CGFloat x, CGFloat y, const std::string& text, CGFloat size) {
    CGMutablePathRef blocks = CGPathCreateMutable();
    const CGFloat advance = 0.5 * size;
    size_t index = 0;
    for (unsigned char ch : text) {
        if ((ch & 0xC0) == 0x80) continue;
        if (ch != ' ') CGPathAddRect(blocks, &c.state.ctm, CGRectMake(x + advance * (double(index) + 0.1), y, advance * 0.8, size * 0.55));
        ++index;
    }
    if (CGPathIsEmpty(blocks)) return;
    c.beginDrawing(CGPathGetBoundingBox(blocks));
    cairo_save(c.cr);
    c.useDefaultSpace();
    cg::applyPaintState(c);
    cairo_new_path(c.cr);
    for (const CGPathElement& e : blocks->elements) {
        if (e.type == kCGPathElementMoveToPoint) cairo_move_to(c.cr, e.points[0].x, e.points[0].y);
        else if (e.type == kCGPathElementAddLineToPoint) cairo_line_to(c.cr, e.points[0].x, e.points[0].y);
        else if (e.type == kCGPathElementCloseSubpath) cairo_close_path(c.cr);
    }
    cg::setSource(c, c.state.fill);
    cairo_fill(c.cr);
    cairo_restore(c.cr);
    c.endDrawing();
}

}  // namespace

void CGContextShowTextAtPoint(const CGContextRef& c, CGFloat x, CGFloat y, const std::string& text, CGFloat size,
                              bool bold) {
    if (!c) return;
    cg::record(*c, "ShowTextAtPoint", {x, y, size, double(bold), double(NSString::codePointCount(text))});
    if (text.empty() || !(size > 0) || !std::isfinite(size) || !std::isfinite(x) || !std::isfinite(y)) return;
    const std::string utf8 = validUTF8(text);
    if (!fontAvailable(bold)) {
        drawBlocks(*c, x, y, utf8, size);
        return;
    }
    // What the call can touch, generously: a size of margin around the advance covers overhangs and accents.
    const double advance = vb::textAdvance(utf8, size, bold);
    const CGRect reach = CGRectMake(x - size, y - size, advance + 2 * size, 3 * size);
    c->beginDrawing(CGRectApplyAffineTransform(reach, c->state.ctm));
    cairo_save(c->cr);
    if (c->useUserSpace()) {
        cg::applyPaintState(*c);
        cairo_select_font_face(c->cr, kFamily, CAIRO_FONT_SLANT_NORMAL,
                               bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
        // cairo's glyph space grows downwards; user space grows upwards.
        cairo_matrix_t em;
        cairo_matrix_init_scale(&em, size, -size);
        cairo_set_font_matrix(c->cr, &em);
        cairo_font_options_t* options = fixedOptions(c->state.antialias);
        cairo_set_font_options(c->cr, options);
        cairo_font_options_destroy(options);
        cg::setSource(*c, c->state.fill);
        cairo_new_path(c->cr);
        cairo_move_to(c->cr, x, y);
        cairo_show_text(c->cr, utf8.c_str());
        cairo_new_path(c->cr);
    }
    cairo_restore(c->cr);
    c->endDrawing();
}

CGFloat vb::textAdvance(const std::string& text, CGFloat size, bool bold) {
    if (text.empty() || !(size > 0) || !std::isfinite(size)) return 0;
    const std::string utf8 = validUTF8(text);
    if (!fontAvailable(bold)) return 0.5 * size * double(NSString::codePointCount(utf8));
    cairo_font_face_t* face = cairo_toy_font_face_create(kFamily, CAIRO_FONT_SLANT_NORMAL,
                                                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_matrix_t em, identity;
    cairo_matrix_init_scale(&em, size, size);
    cairo_matrix_init_identity(&identity);
    cairo_font_options_t* options = fixedOptions(true);
    cairo_scaled_font_t* font = cairo_scaled_font_create(face, &em, &identity, options);
    cairo_text_extents_t extents{};
    cairo_scaled_font_text_extents(font, utf8.c_str(), &extents);
    const bool ok = cairo_scaled_font_status(font) == CAIRO_STATUS_SUCCESS;
    cairo_scaled_font_destroy(font);
    cairo_font_options_destroy(options);
    cairo_font_face_destroy(face);
    return ok ? extents.x_advance : 0.5 * size * double(NSString::codePointCount(utf8));
}
