/*
 * Wraps PCRE2, compiled in UTF-8 mode, to find, count and replace matches in std::string text.
 * regularExpressionWithPattern compiles the pattern and builds a match context with backtracking,
 * depth and heap limits; Compiled owns both and frees them together. Every query goes through
 * forEachMatch, which walks successive non-overlapping matches and passes each match's offset
 * vector to a callback. Ranges are byte offsets into the UTF-8 text, not character indices.
 */
#include "Foundation/NSRegularExpression.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cctype>

namespace {

// Bounds on one match attempt: enough for any sensible pattern over text of this program's sizes, and
// reached in milliseconds by a pattern that backtracks exponentially.
constexpr uint32_t kMatchLimit = 1'000'000;
constexpr uint32_t kDepthLimit = 10'000;
// pcre2_set_heap_limit counts in kibibytes, so this allows 64 MiB.
constexpr uint32_t kHeapLimitKiB = 64 * 1024;

}  // namespace

struct NSRegularExpression::Compiled {
    pcre2_code* code = nullptr;
    pcre2_match_context* context = nullptr;
    ~Compiled() {
        pcre2_match_context_free(context);
        pcre2_code_free(code);
    }

    // Calls each(ovector, pairs) for every match from the start of text, as the platform enumerates them.
    template <class Each>
    void forEachMatch(const std::string& text, Each each) const {
        // Sized from the pattern: one offset pair for the whole match plus one per capture group.
        pcre2_match_data* md = pcre2_match_data_create_from_pattern(code, nullptr);
        if (!md) return;
        const auto* subject = reinterpret_cast<PCRE2_SPTR>(text.data());
        PCRE2_SIZE offset = 0;
        uint32_t flags = 0;
        // <= lets an empty match at the very end be tried: "a*" on "b" matches empty at offset 0
        // and again at offset 1.
        while (offset <= text.size()) {
            int rc = pcre2_match(code, subject, text.size(), offset, flags, md, context);
            if (rc == PCRE2_ERROR_NOMATCH && flags) {
                // No non-empty match here after an empty one: step one character on.
                flags = 0;
                ++offset;
                while (offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xc0) == 0x80) ++offset;
                continue;
            }
            if (rc < 0) break;  // no more matches, or a limit reached
            const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
            each(ov, pcre2_get_ovector_count(md));
            offset = ov[1];
            // After an empty match, the retry at the same offset must be anchored and non-empty;
            // without this it would return the same empty match forever.
            flags = ov[0] == ov[1] ? PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED : 0;
        }
        pcre2_match_data_free(md);
    }
};

std::shared_ptr<NSRegularExpression> NSRegularExpression::regularExpressionWithPattern(const std::string& pattern, NSUInteger options,
                                                                                       std::shared_ptr<NSError>* error) {
    // PCRE2_MATCH_INVALID_UTF lets subjects with malformed UTF-8 be searched instead of making the
    // match fail.
    uint32_t flags = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
    if (options & NSRegularExpressionCaseInsensitive) flags |= PCRE2_CASELESS;
    int code = 0;
    PCRE2_SIZE at = 0;
    auto compiled = std::make_shared<Compiled>();
    compiled->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags, &code, &at, nullptr);
    if (!compiled->code) {
        if (error) {
            PCRE2_UCHAR message[256];
            pcre2_get_error_message(code, message, sizeof message);
            std::string why = std::string(reinterpret_cast<const char*>(message)) + " at offset " + std::to_string(at);
            *error = NSError::errorWithDomain(NSCocoaErrorDomain, 2048,
                                              NSDictionary::with({{"NSInvalidValue", pattern}, {NSLocalizedDescriptionKey, why}}));
        }
        return nullptr;
    }
    compiled->context = pcre2_match_context_create(nullptr);
    pcre2_set_match_limit(compiled->context, kMatchLimit);
    pcre2_set_depth_limit(compiled->context, kDepthLimit);
    pcre2_set_heap_limit(compiled->context, kHeapLimitKiB);
    return std::make_shared<NSRegularExpression>(pattern, std::move(compiled));
}

NSUInteger NSRegularExpression::numberOfMatchesInString(const std::string& text) const {
    NSUInteger n = 0;
    compiled_->forEachMatch(text, [&](const PCRE2_SIZE*, uint32_t) { ++n; });
    return n;
}

NSRange NSRegularExpression::rangeOfFirstMatchInString(const std::string& text) const {
    auto all = matchesInString(text);  // small texts; the first match ends the interest
    // No match gives location NSNotFound and length 0; otherwise the result is pair 0 of the first
    // match, which is the whole match's range.
    if (all.empty()) return {static_cast<NSUInteger>(NSNotFound), 0};
    return all.front().front();
}

std::vector<std::vector<NSRange>> NSRegularExpression::matchesInString(const std::string& text) const {
    std::vector<std::vector<NSRange>> out;
    compiled_->forEachMatch(text, [&](const PCRE2_SIZE* ov, uint32_t pairs) {
        std::vector<NSRange> ranges;
        for (uint32_t g = 0; g < pairs; ++g) {
            // A group that took no part in the match is reported as {NSNotFound, 0}.
            if (ov[2 * g] == PCRE2_UNSET)
                ranges.push_back({static_cast<NSUInteger>(NSNotFound), 0});
            else
                ranges.push_back({static_cast<NSUInteger>(ov[2 * g]), static_cast<NSUInteger>(ov[2 * g + 1] - ov[2 * g])});
        }
        out.push_back(std::move(ranges));
    });
    return out;
}

std::string NSRegularExpression::stringByReplacingMatchesInString(const std::string& text, const std::string& replacementTemplate) const {
    std::string out;
    size_t copied = 0;
    compiled_->forEachMatch(text, [&](const PCRE2_SIZE* ov, uint32_t pairs) {
        // Copies the text between the previous match's end and this match's start.
        out.append(text, copied, ov[0] - copied);
        for (size_t i = 0; i < replacementTemplate.size(); ++i) {
            char c = replacementTemplate[i];
            // A backslash makes the next template character literal, so "\$1" yields "$1"; a lone
            // trailing backslash is copied as it is.
            if (c == '\\' && i + 1 < replacementTemplate.size()) {
                out += replacementTemplate[++i];
            } else if (c == '$' && i + 1 < replacementTemplate.size() && std::isdigit(static_cast<unsigned char>(replacementTemplate[i + 1]))) {
                // The longest group number that exists, as the platform reads "$12" with fewer groups.
                uint32_t group = static_cast<uint32_t>(replacementTemplate[++i] - '0');
                while (i + 1 < replacementTemplate.size() && std::isdigit(static_cast<unsigned char>(replacementTemplate[i + 1]))) {
                    uint32_t longer = group * 10 + static_cast<uint32_t>(replacementTemplate[i + 1] - '0');
                    // With two capture groups pairs is 3, so "$12" reads group 1 and then copies
                    // '2' literally.
                    if (longer >= pairs) break;
                    group = longer;
                    ++i;
                }
                // A number past the last group ("$9" with two groups) or an unset group inserts
                // nothing.
                if (group < pairs && ov[2 * group] != PCRE2_UNSET) out.append(text, ov[2 * group], ov[2 * group + 1] - ov[2 * group]);
            } else {
                out += c;
            }
        }
        copied = ov[1];
    });
    // Appends the text after the last match, or the whole text when nothing matched.
    out.append(text, copied, std::string::npos);
    return out;
}
