// JSON text to and from values; nlohmann-json parses and prints, the values stay ours.
#include <cmath>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Foundation/NSArray.h"
#include "Foundation/NSDictionary.h"
#include "Foundation/NSException.h"

using Json = nlohmann::ordered_json;

namespace {

// Depth counts the containers entered from the root, and only arrays and dictionaries are checked,
// so a scalar one level past the limit still writes. The limit also ends a container that holds
// itself, which would otherwise recurse without end.
Json toJson(const Value& v, size_t depth) {
    if ((v.array() || v.dictionary()) && depth >= kMaxValueNesting)
        throw NSException(NSInvalidArgumentException, "JSON nesting too deep (or a container holds itself)");
    switch (v.type()) {
        case Value::Type::Null: return nullptr;
        case Value::Type::String: return *v.string();
        case Value::Type::Number: {
            NSNumber n = *v.number();
            switch (n.kind()) {
                // Booleans stay JSON true and false rather than becoming 1 and 0.
                case NSNumber::Kind::Boolean: return n.boolValue();
                case NSNumber::Kind::Integer: return n.longLongValue();
                // A separate unsigned case keeps values above the signed 64-bit maximum from
                // wrapping negative.
                case NSNumber::Kind::Unsigned: return n.unsignedLongLongValue();
                case NSNumber::Kind::Real:
                    // JSON text has no spelling for NaN or infinity, so the write refuses them
                    // rather than printing something a reader would reject.
                    if (!std::isfinite(n.doubleValue()))
                        throw NSException(NSInvalidArgumentException, "Invalid number value (NaN or infinity) in JSON write");
                    return n.doubleValue();
            }
            // A number of any kind not listed above writes as null.
            return nullptr;
        }
        case Value::Type::Array: {
            Json out = Json::array();
            for (const Value& e : *v.array()) out.push_back(toJson(e, depth + 1));
            return out;
        }
        case Value::Type::Dictionary: {
            Json out = Json::object();
            for (const auto& [k, e] : *v.dictionary()) out[k] = toJson(e, depth + 1);
            return out;
        }
        default: break;
    }
    // Only types the switch does not return for reach here, and the message names the offending
    // value.
    throw NSException(NSInvalidArgumentException, "Invalid type in JSON write (" + v.description() + ")");
}

// Builds values straight from the parser's events with an explicit stack, so no recursion follows the
// document's nesting, and refuses documents nested deeper than a writer would produce.
class ValueBuilder {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    // The parser calls these events in document order, and a false return from any of them stops
    // the parse.
    bool null() { return put(NSNull()); }
    bool boolean(bool b) { return put(b); }
    bool number_integer(number_integer_t i) { return put(static_cast<int64_t>(i)); }
    bool number_unsigned(number_unsigned_t u) { return put(NSNumber(static_cast<uint64_t>(u))); }
    // The number's original text is ignored, and only its double value is kept.
    bool number_float(number_float_t d, const string_t&) { return put(static_cast<double>(d)); }
    bool string(string_t& s) { return put(std::move(s)); }
    bool binary(binary_t&) { return fail("binary values are not JSON"); }
    bool start_object(std::size_t) { return open(NSDictionary::dictionary()); }
    // The key waits here until the next value is put into the open dictionary.
    bool key(string_t& k) {
        key_ = std::move(k);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(NSArray::array()); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) { return fail(e.what()); }

    Value result;
    std::string error;

private:
    // Only the first reason is kept, so a later parse_error cannot replace a nesting refusal.
    bool fail(std::string why) {
        if (error.empty()) error = std::move(why);
        return false;
    }
    // With no open container the value is the document's root. Otherwise it joins the innermost
    // open array, or the innermost open dictionary under the last key seen.
    bool put(Value v) {
        if (open_.empty()) {
            result = std::move(v);
        } else if (auto a = open_.back().array()) {
            a->addObject(std::move(v));
        } else {
            open_.back().dictionary()->setObject(std::move(v), key_);
        }
        return true;
    }
    // The container is put into its parent before it is pushed, and both copies must name the same
    // container so later children reach the parent. With kMaxValueNesting containers already open,
    // the next one fails.
    bool open(Value container) {
        if (open_.size() >= kMaxValueNesting)
            return fail("JSON text is nested deeper than " + std::to_string(kMaxValueNesting) + " levels");
        put(container);
        open_.push_back(std::move(container));
        return true;
    }
    // The parser pairs each end event with its start, so the stack is never empty here.
    bool close() {
        open_.pop_back();
        return true;
    }
    std::vector<Value> open_;
    std::string key_;
};

}  // namespace

std::string Value::toJSON(bool pretty) const {
    Json j = toJson(*this, 0);
    return pretty ? j.dump(2) : j.dump();
}

Value Value::fromJSON(std::string_view text, std::string* error) {
    ValueBuilder builder;
    // Success needs both a completed parse and no recorded refusal.
    if (Json::sax_parse(text.begin(), text.end(), &builder) && builder.error.empty()) return std::move(builder.result);
    // A failure with no recorded reason reports "not JSON". When error is null, the reason is
    // dropped.
    if (error) *error = builder.error.empty() ? std::string("not JSON") : builder.error;
    return {};
}
