/*
 * Bridges JSON text and Value trees. Reading parses with Value::fromJSON and reports problems as
 * an NSError. Writing first checks the tree with validInside and throws NSException when that
 * check fails.
 */
#include "Foundation/NSJSONSerialization.h"

#include <cmath>

#include "Foundation/NSArray.h"
#include "Foundation/NSDictionary.h"
#include "Foundation/NSException.h"

namespace {

bool validInside(const Value& v, size_t depth) {
    // A container at depth kMaxValueNesting or deeper fails, counting the top-level one as depth
    // 0.
    if ((v.array() || v.dictionary()) && depth >= kMaxValueNesting) return false;
    switch (v.type()) {
        case Value::Type::Null:
        case Value::Type::String: return true;
        // NaN and infinities have no JSON spelling, so they fail.
        case Value::Type::Number: return std::isfinite(v.number()->doubleValue());
        case Value::Type::Array:
            for (const Value& e : *v.array())
                if (!validInside(e, depth + 1)) return false;
            return true;
        case Value::Type::Dictionary:
            for (const auto& [k, e] : *v.dictionary())
                if (!validInside(e, depth + 1)) return false;
            return true;
        // Any other value type cannot be written as JSON.
        default: return false;
    }
}

}  // namespace

bool NSJSONSerialization::isValidJSONObject(const Value& value) {
    return (value.array() || value.dictionary()) && validInside(value, 0);
}

Value NSJSONSerialization::JSONObjectWithData(const NSData& data, NSUInteger options, std::shared_ptr<NSError>* error) {
    // Fills the caller's error only when one was passed, and always yields a nil Value.
    auto fail = [&](const std::string& why) {
        if (error)
            *error = NSError::errorWithDomain(NSCocoaErrorDomain, NSPropertyListReadCorruptError,
                                              NSDictionary::with({{"NSDebugDescription", why}}));
        return Value();
    };
    std::string text(reinterpret_cast<const char*>(data.bytes()), data.length());
    std::string why;
    Value v = Value::fromJSON(text, &why);
    // A parse that yields nil without a reason still reports one.
    if (v.isNil()) return fail(why.empty() ? "No value." : why);
    // Without NSJSONReadingAllowFragments, a bare string, number or null at top level is refused.
    if (!(options & NSJSONReadingAllowFragments) && !v.array() && !v.dictionary())
        return fail("JSON text did not start with array or object and option to allow fragments not set.");
    return v;
}

std::shared_ptr<NSData> NSJSONSerialization::dataWithJSONObject(const Value& value, NSUInteger options,
                                                                std::shared_ptr<NSError>*) {
    if (!isValidJSONObject(value))
        throw NSException(NSInvalidArgumentException, "Invalid top-level type or content in JSON write");
    return NSData::dataWithString(value.toJSON(options & NSJSONWritingPrettyPrinted));
}
