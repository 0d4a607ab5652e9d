#include "RadianceHeader.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace cli {
namespace {

constexpr int kMaxHeaderLines = 1000;
constexpr std::size_t kShownDigits = 24;  // of a number out of range, in the message
constexpr std::size_t kShownFormat = 40;  // of a FORMAT not read, in the message

// The lines of the header one at a time, without their LF (and CR) ends.
class Lines {
public:
    Lines(const uint8_t* bytes, std::size_t size) : text_(reinterpret_cast<const char*>(bytes), size) {}
    // False at the end of the bytes, or when the last line has no LF.
    bool next(std::string_view& line) {
        const std::size_t end = text_.find('\n', at_);
        if (end == std::string_view::npos) return false;
        line = text_.substr(at_, end - at_);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        at_ = end + 1;
        return true;
    }
    std::size_t offset() const { return at_; }

private:
    std::string_view text_;
    std::size_t at_ = 0;
};

bool blank(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    for (std::size_t at = 0;;) {
        at = line.find_first_not_of(" \t", at);
        if (at == std::string_view::npos) return out;
        const std::size_t end = std::min(line.find_first_of(" \t", at), line.size());
        out.push_back(line.substr(at, end - at));
        at = end;
    }
}

// A side's length: digits only, from 1 to kMaxRadianceSide, counted without ever overflowing.
int32_t side(std::string_view digits, const char* name) {
    int64_t value = 0;
    for (char c : digits) {
        value = value * 10 + (c - '0');
        if (value > kMaxRadianceSide) break;
    }
    if (value < 1 || value > kMaxRadianceSide) {
        std::string shown(digits.substr(0, kShownDigits));
        if (digits.size() > kShownDigits) shown += "...";
        throw RadianceHeaderError(std::string("the ") + name + " " + shown + " is out of range (1 to " +
                                  std::to_string(kMaxRadianceSide) + ")");
    }
    return static_cast<int32_t>(value);
}

// The pixels are read as RGBE whatever the header says, so any other format is refused rather than shown wrong.
// An XYZE file's conversion to RGB would not be exact once its values are encoded again, so it is refused too.
void checkFormat(std::string_view format) {
    const std::size_t first = std::min(format.find_first_not_of(" \t"), format.size());
    format = format.substr(first, format.find_last_not_of(" \t") + 1 - first);
    if (format == "32-bit_rle_rgbe") return;
    if (format == "32-bit_rle_xyze")
        throw RadianceHeaderError("it is an XYZE Radiance file; only RGBE files are tone-mapped");
    std::string shown(format.substr(0, kShownFormat));
    if (format.size() > kShownFormat) shown += "...";
    throw RadianceHeaderError("its FORMAT \"" + shown + "\" is not one read here; only RGBE files (32-bit_rle_rgbe) are tone-mapped");
}

bool allDigits(std::string_view word) {
    return !word.empty() && word.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

RadianceHeader parseRadianceHeader(const uint8_t* bytes, std::size_t size) {
    Lines lines(bytes, size);
    std::string_view line;
    if (!lines.next(line) || (line.rfind("#?RADIANCE", 0) != 0 && line.rfind("#?RGBE", 0) != 0))
        throw RadianceHeaderError("not a Radiance .hdr file");
    for (int count = 0;; ++count) {
        if (!lines.next(line)) throw RadianceHeaderError("the file ends in its header");
        if (blank(line)) break;
        if (count >= kMaxHeaderLines) throw RadianceHeaderError("the header does not end");
        if (line.rfind("FORMAT=", 0) == 0) checkFormat(line.substr(7));
    }
    if (!lines.next(line)) throw RadianceHeaderError("the file ends in its header");
    const std::vector<std::string_view> w = words(line);
    if (w.size() != 4 || w[0] != "-Y" || w[2] != "+X" || !allDigits(w[1]) || !allDigits(w[3]))
        throw RadianceHeaderError("only top-down, left-to-right files (\"-Y H +X W\") are read");
    RadianceHeader header;
    header.height = side(w[1], "height");
    header.width = side(w[3], "width");
    header.pixelOffset = lines.offset();
    return header;
}

}  // namespace cli
