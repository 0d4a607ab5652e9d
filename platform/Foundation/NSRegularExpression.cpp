#include "Foundation/NSRegularExpression.h"

std::shared_ptr<NSRegularExpression> NSRegularExpression::regularExpressionWithPattern(const std::string& pattern, NSUInteger options,
                                                                                       std::shared_ptr<NSError>* error) {
    try {
        auto flags = std::regex::ECMAScript;
        if (options & NSRegularExpressionCaseInsensitive) flags |= std::regex::icase;
        return std::make_shared<NSRegularExpression>(pattern, std::regex(pattern, flags));
    } catch (const std::regex_error& e) {
        if (error)
            *error = NSError::errorWithDomain(NSCocoaErrorDomain, 2048,
                                              NSDictionary::with({{"NSInvalidValue", pattern}, {NSLocalizedDescriptionKey, std::string(e.what())}}));
        return nullptr;
    }
}

NSUInteger NSRegularExpression::numberOfMatchesInString(const std::string& text) const {
    return static_cast<NSUInteger>(std::distance(std::sregex_iterator(text.begin(), text.end(), re_), std::sregex_iterator()));
}

NSRange NSRegularExpression::rangeOfFirstMatchInString(const std::string& text) const {
    std::smatch m;
    if (!std::regex_search(text, m, re_)) return {static_cast<NSUInteger>(NSNotFound), 0};
    return {static_cast<NSUInteger>(m.position(0)), static_cast<NSUInteger>(m.length(0))};
}

std::vector<std::vector<NSRange>> NSRegularExpression::matchesInString(const std::string& text) const {
    std::vector<std::vector<NSRange>> out;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re_); it != std::sregex_iterator(); ++it) {
        std::vector<NSRange> ranges;
        for (size_t g = 0; g < it->size(); ++g) {
            if ((*it)[g].matched)
                ranges.push_back({static_cast<NSUInteger>(it->position(g)), static_cast<NSUInteger>(it->length(g))});
            else
                ranges.push_back({static_cast<NSUInteger>(NSNotFound), 0});
        }
        out.push_back(std::move(ranges));
    }
    return out;
}

std::string NSRegularExpression::stringByReplacingMatchesInString(const std::string& text, const std::string& replacementTemplate) const {
    return std::regex_replace(text, re_, replacementTemplate);
}
