/*
 * Value holds one property-list kind in a variant whose default is nil; the pointer constructors
 * here turn nullptr into nil rather than storing it. Typed getters return the held kind or an
 * empty result, the converters coerce numbers and strings with 0, false or a description as
 * fallback, and deepCopy() rebuilds containers so the copy shares no array, dictionary or data
 * with the source.
 */
#include "Foundation/Value.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <vector>

#include "Foundation/NSArray.h"
#include "Foundation/NSDictionary.h"
#include "Foundation/NSException.h"

Value::Value(std::shared_ptr<NSData> d) {
    if (d) v_ = std::move(d);
}
Value::Value(std::shared_ptr<NSArray> a) {
    if (a) v_ = std::move(a);
}
Value::Value(std::shared_ptr<NSDictionary> d) {
    if (d) v_ = std::move(d);
}
// The int only selects this overload; known container kinds are stored under their own
// alternatives so array(), dictionary() and data() find them, and anything else becomes a plain
// object.
Value::Value(std::shared_ptr<NSObject> o, int) {
    if (!o) return;
    if (auto a = std::dynamic_pointer_cast<NSArray>(o))
        v_ = std::move(a);
    else if (auto d = std::dynamic_pointer_cast<NSDictionary>(o))
        v_ = std::move(d);
    else if (auto data = std::dynamic_pointer_cast<NSData>(o))
        v_ = std::move(data);
    else
        v_ = std::move(o);
}

std::optional<NSNumber> Value::number() const {
    if (auto* n = std::get_if<NSNumber>(&v_)) return *n;
    return std::nullopt;
}

std::optional<NSDate> Value::date() const {
    if (auto* d = std::get_if<NSDate>(&v_)) return *d;
    return std::nullopt;
}

std::shared_ptr<NSData> Value::data() const {
    if (auto* d = std::get_if<std::shared_ptr<NSData>>(&v_)) return *d;
    return nullptr;
}

std::shared_ptr<NSArray> Value::array() const {
    if (auto* a = std::get_if<std::shared_ptr<NSArray>>(&v_)) return *a;
    return nullptr;
}

std::shared_ptr<NSDictionary> Value::dictionary() const {
    if (auto* d = std::get_if<std::shared_ptr<NSDictionary>>(&v_)) return *d;
    return nullptr;
}

std::shared_ptr<NSObject> Value::object() const {
    // Only data, containers and plain objects have an object form; scalars give nullptr.
    switch (type()) {
        case Type::Data: return data();
        case Type::Array: return array();
        case Type::Dictionary: return dictionary();
        case Type::Object: return std::get<std::shared_ptr<NSObject>>(v_);
        default: return nullptr;
    }
}

NSInteger Value::integerValue() const {
    if (auto* n = std::get_if<NSNumber>(&v_)) return n->integerValue();
    // Strings are parsed through NSString; any other kind gives 0.
    if (auto* s = string()) return NSString::integerValue(*s);
    return 0;
}

double Value::doubleValue() const {
    if (auto* n = std::get_if<NSNumber>(&v_)) return n->doubleValue();
    if (auto* s = string()) return NSString::doubleValue(*s);
    return 0;
}

bool Value::boolValue() const {
    if (auto* n = std::get_if<NSNumber>(&v_)) return n->boolValue();
    if (auto* s = string()) return NSString::boolValue(*s);
    return false;
}

std::string Value::stringValue() const {
    if (auto* s = string()) return *s;
    if (auto* n = std::get_if<NSNumber>(&v_)) return n->description();
    // Nil gives an empty string here, unlike description(), which prints (null).
    if (isNil()) return {};
    return description();
}

std::string Value::description() const {
    switch (type()) {
        case Type::Nil: return "(null)";
        case Type::Null: return "<null>";
        case Type::Number: return std::get<NSNumber>(v_).description();
        case Type::String: return std::get<std::string>(v_);
        case Type::Date: return std::get<NSDate>(v_).description();
        default: return object()->description();
    }
}

Value Value::operator[](const std::string& key) const {
    if (auto d = dictionary()) return d->objectForKey(key);
    return {};
}

Value Value::operator[](size_t index) const {
    // An out-of-range index gives nil instead of raising.
    if (auto a = array()) return index < a->count() ? a->objectAtIndex(index) : Value();
    return {};
}

Value Value::valueForKeyPath(const std::string& path) const {
    Value current = *this;
    // Each step must land on a dictionary: "a.b" on {a: {b: 1}} gives 1, while an array, scalar or
    // missing key along the way gives nil.
    for (const std::string& key : NSString::componentsSeparatedByString(path, ".")) {
        if (!current.dictionary()) return {};
        current = current[key];
    }
    return current;
}

bool Value::isEqual(const Value& other) const {
    // Kinds must match, so the number 1 and the string "1" are unequal.
    if (type() != other.type()) return false;
    switch (type()) {
        case Type::Nil:
        case Type::Null: return true;
        case Type::Number: return std::get<NSNumber>(v_) == std::get<NSNumber>(other.v_);
        case Type::String: return std::get<std::string>(v_) == std::get<std::string>(other.v_);
        case Type::Date: return std::get<NSDate>(v_) == std::get<NSDate>(other.v_);
        default: {
            auto a = object(), b = other.object();
            // Pointer identity short-cuts; otherwise the object's own isEqual decides.
            return a == b || a->isEqual(*b);
        }
    }
}

Value Value::deepCopy() const {
    if (auto a = array()) {
        auto copy = NSArray::array();
        for (const Value& v : *a) copy->addObject(v.deepCopy());
        return copy;
    }
    if (auto d = dictionary()) {
        auto copy = NSDictionary::dictionary();
        for (const auto& [k, v] : *d) copy->setObject(v.deepCopy(), k);
        return copy;
    }
    if (auto data = this->data()) return data->copy();
    // Scalars and plain objects are returned as they are, so a plain object is still shared with
    // the source.
    return *this;
}

Value Value::mutableCopy() const {
    // Unlike deepCopy(), this hands off to the container's own mutableCopy and does not recurse
    // here.
    if (auto a = array()) return a->mutableCopy();
    if (auto d = dictionary()) return d->mutableCopy();
    if (auto data = this->data()) return data->copy();
    return *this;
}
