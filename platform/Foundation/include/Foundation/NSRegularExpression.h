// Regular expressions (Perl-compatible syntax, PCRE2 underneath). Ranges count bytes of the UTF-8 text.
//
//   std::shared_ptr<NSError> error;
//   auto re = NSRegularExpression::regularExpressionWithPattern("^[0-9a-zA-Z_]+[0-9a-zA-Z _-]*$", 0, &error);
//   bool valid = re && re->numberOfMatchesInString(name) > 0;
//
// Matching is bounded: a pattern that backtracks without end on some text stops at a fixed amount of work
// and answers as if nothing more matched, so outside text cannot hold a thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Foundation/NSError.h"
#include "Foundation/NSString.h"

enum NSRegularExpressionOptions : NSUInteger { NSRegularExpressionCaseInsensitive = 1 };

class NSRegularExpression : public NSObject {
public:
    // Null with *error (NSCocoaErrorDomain 2048) for a pattern that does not compile.
    static std::shared_ptr<NSRegularExpression> regularExpressionWithPattern(const std::string& pattern, NSUInteger options,
                                                                             std::shared_ptr<NSError>* error);
    const std::string& pattern() const { return pattern_; }
    NSUInteger numberOfMatchesInString(const std::string& text) const;
    // {NSNotFound, 0} when there is none.
    NSRange rangeOfFirstMatchInString(const std::string& text) const;
    // Each match's whole range followed by its groups' ranges ({NSNotFound, 0} for a group that did not take part).
    std::vector<std::vector<NSRange>> matchesInString(const std::string& text) const;
    // The template may refer to groups as $0 (the whole match), $1, $2 ...; a backslash takes the next
    // character literally.
    std::string stringByReplacingMatchesInString(const std::string& text, const std::string& replacementTemplate) const;

    struct Compiled;
    NSRegularExpression(std::string pattern, std::shared_ptr<const Compiled> compiled)
        : pattern_(std::move(pattern)), compiled_(std::move(compiled)) {}

private:
    std::string pattern_;
    std::shared_ptr<const Compiled> compiled_;
};
