// Regular expressions (ECMAScript syntax, std::regex underneath). Ranges count bytes of the UTF-8 text.
//
//   std::shared_ptr<NSError> error;
//   auto re = NSRegularExpression::regularExpressionWithPattern("^[0-9a-zA-Z_]+[0-9a-zA-Z _-]*$", 0, &error);
//   bool valid = re && re->numberOfMatchesInString(name) > 0;
#pragma once

#include <memory>
#include <regex>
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
    // The template may refer to groups as $1, $2 ...
    std::string stringByReplacingMatchesInString(const std::string& text, const std::string& replacementTemplate) const;

    NSRegularExpression(std::string pattern, std::regex re) : pattern_(std::move(pattern)), re_(std::move(re)) {}

private:
    std::string pattern_;
    std::regex re_;
};
