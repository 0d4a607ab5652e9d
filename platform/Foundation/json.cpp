// JSON text to and from values; nlohmann-json parses and prints, the values stay ours.
#include <cmath>

#include <nlohmann/json.hpp>

#include "Foundation/NSArray.h"
#include "Foundation/NSDictionary.h"
#include "Foundation/NSException.h"

using Json = nlohmann::ordered_json;

namespace {

// Depth counts container levels from 0 at the top. Past 512 it throws, which also stops a
// container that holds itself from recursing forever.
Json toJson(const Value& v, int depth) {
    if (depth > 512) throw NSException(NSInvalidArgumentException, "JSON nesting too deep (or a container holds itself)");
    switch (v.type()) {
        case Value::Type::Null: return nullptr;
        case Value::Type::String: return *v.string();
        case Value::Type::Number: {
            NSNumber n = *v.number();
            // Each NSNumber kind maps to a JSON type of its own. Booleans print as true or false,
            // not 1 or 0, and unsigned values above the signed range keep their value.
            switch (n.kind()) {
                case NSNumber::Kind::Boolean: return n.boolValue();
                case NSNumber::Kind::Integer: return n.longLongValue();
                case NSNumber::Kind::Unsigned: return n.unsignedLongLongValue();
                case NSNumber::Kind::Real:
                    // NaN and infinity have no JSON text, so they throw instead of being written
                    // as something else.
                    if (!std::isfinite(n.doubleValue()))
                        throw NSException(NSInvalidArgumentException, "Invalid number value (NaN or infinity) in JSON write");
                    return n.doubleValue();
            }
            return nullptr;
        }
        case Value::Type::Array: {
            Json out = Json::array();
            for (const Value& e : *v.array()) out.push_back(toJson(e, depth + 1));
            return out;
        }
        case Value::Type::Dictionary: {
            Json out = Json::object();
            // ordered_json keeps insertion order, so keys print in the order the dictionary
            // iterates them.
            for (const auto& [k, e] : *v.dictionary()) out[k] = toJson(e, depth + 1);
            return out;
        }
        default: break;
    }
    // Nil, dates, data and other objects all end here.
    throw NSException(NSInvalidArgumentException, "Invalid type in JSON write (" + v.description() + ")");
}

// JSON null becomes NSNull, not nil, so a document "null" is told apart from a parse failure.
// Integers keep the signed or unsigned kind the parser chose, so 18446744073709551615 arrives as
// an unsigned number.
Value fromJson(const Json& j) {
    switch (j.type()) {
        case Json::value_t::null: return NSNull();
        case Json::value_t::boolean: return j.get<bool>();
        case Json::value_t::number_integer: return j.get<int64_t>();
        case Json::value_t::number_unsigned: return NSNumber(j.get<uint64_t>());
        case Json::value_t::number_float: return j.get<double>();
        case Json::value_t::string: return j.get<std::string>();
        case Json::value_t::array: {
            auto a = NSArray::array();
            for (const Json& e : j) a->addObject(fromJson(e));
            return a;
        }
        case Json::value_t::object: {
            auto d = NSDictionary::dictionary();
            for (const auto& [k, e] : j.items()) d->setObject(fromJson(e), k);
            return d;
        }
        // Any other JSON type gives nil.
        default: return {};
    }
}

}  // namespace

std::string Value::toJSON(bool pretty) const {
    Json j = toJson(*this, 0);
    // dump(2) indents each level by two spaces, and dump() writes compact text.
    return pretty ? j.dump(2) : j.dump();
}

Value Value::fromJSON(std::string_view text, std::string* error) {
    try {
        // Malformed text makes parse throw. The message goes to *error when one is given, and nil
        // is returned.
        return fromJson(Json::parse(text.begin(), text.end()));
    } catch (const Json::exception& e) {
        if (error) *error = e.what();
        return {};
    }
}
