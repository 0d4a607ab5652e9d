// The dynamic value: what Objective-C code keeps in an `id` slot of a dictionary, array, property list,
// JSON document, user info or user default. Strings, numbers, dates and null are held by value; data,
// arrays, dictionaries and other objects by shared reference, so a change made through one holder is
// seen by every holder.
//
//   Value v = NSDictionary::with({{"name", "Interior 1"}, {"method", 10}, {"tags", NSArray::with({"a", "b"})}});
//   int method = v["method"].intValue();                  // missing keys give nil, and nil gives 0
//   v.dictionary()->setObject(NSNumber(true), "used");    // seen by every holder of the dictionary
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "Foundation/NSData.h"
#include "Foundation/NSDate.h"
#include "Foundation/NSNull.h"
#include "Foundation/NSNumber.h"
#include "Foundation/NSObject.h"

class NSArray;
class NSDictionary;

// Containers nest at most this deep in JSON and property-list text, read or written: deeper documents are
// refused with an error rather than exhausting the stack of whoever walks them.
inline constexpr size_t kMaxValueNesting = 512;

class Value {
public:
    enum class Type { Nil, Null, Number, String, Date, Data, Array, Dictionary, Object };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(NSNull) : v_(NSNull{}) {}
    Value(NSNumber n) : v_(n) {}
    Value(bool b) : v_(NSNumber(b)) {}
    template <class T, std::enable_if_t<std::is_arithmetic_v<T> && !std::is_same_v<T, bool>, int> = 0>
    Value(T n) : v_(NSNumber(n)) {}
    Value(const char* s) {
        if (s) v_ = std::string(s);
    }
    Value(std::string s) : v_(std::move(s)) {}
    Value(std::string_view s) : v_(std::string(s)) {}
    Value(NSDate d) : v_(d) {}
    Value(std::shared_ptr<NSData> d);
    Value(std::shared_ptr<NSArray> a);
    Value(std::shared_ptr<NSDictionary> d);
    // Any other object (an NSURL, a photo, a boxed rectangle); containers and data keep their own kind.
    template <class T, std::enable_if_t<std::conjunction_v<std::negation<std::is_same<T, NSData>>,
                                                           std::negation<std::is_same<T, NSArray>>,
                                                           std::negation<std::is_same<T, NSDictionary>>,
                                                           std::is_base_of<NSObject, T>>,
                                        int> = 0>
    Value(std::shared_ptr<T> o) : Value(std::static_pointer_cast<NSObject>(std::move(o)), 0) {}

    Type type() const { return static_cast<Type>(v_.index()); }
    bool isNil() const { return type() == Type::Nil; }
    bool isNull() const { return type() == Type::Null; }
    bool isNumber() const { return type() == Type::Number; }
    bool isString() const { return type() == Type::String; }
    explicit operator bool() const { return !isNil(); }

    // Typed views; nullptr / nullopt when the value holds something else.
    const std::string* string() const { return std::get_if<std::string>(&v_); }
    std::optional<NSNumber> number() const;
    std::optional<NSDate> date() const;
    std::shared_ptr<NSData> data() const;
    std::shared_ptr<NSArray> array() const;
    std::shared_ptr<NSDictionary> dictionary() const;
    std::shared_ptr<NSObject> object() const;  // any reference kind: data, containers, other objects
    template <class T>
    std::shared_ptr<T> objectAs() const {
        return std::dynamic_pointer_cast<T>(object());
    }

    // Conversions as the platform's messages answer them: numbers and numeric strings convert, anything
    // else (including nil) gives 0 / NO / "".
    int intValue() const { return static_cast<int>(integerValue()); }
    NSInteger integerValue() const;
    double doubleValue() const;
    float floatValue() const { return static_cast<float>(doubleValue()); }
    bool boolValue() const;
    // Strings as they are, numbers as decimal text, nil as "".
    std::string stringValue() const;

    // What %@ prints: strings as they are, containers in the platform's old-style property-list form.
    std::string description() const;

    // Dictionary member (nil when absent or not a dictionary) and array element (nil when out of range).
    Value operator[](const std::string& key) const;
    Value operator[](const char* key) const { return (*this)[std::string(key)]; }
    Value operator[](size_t index) const;
    Value operator[](int index) const { return index < 0 ? Value() : (*this)[static_cast<size_t>(index)]; }
    // "user.username._text": dictionary members along a dotted path; nil where the path breaks.
    Value valueForKeyPath(const std::string& path) const;

    // Value equality: numbers by value, containers element-wise, other objects by isEqual.
    bool isEqual(const Value& other) const;
    bool operator==(const Value& other) const { return isEqual(other); }
    // Containers and data copied all the way down (each copy has its own identity).
    Value deepCopy() const;
    // Containers and data copied one level (elements shared); other kinds as they are.
    Value mutableCopy() const;

    // JSON text (insertion order kept). Throws NSInvalidArgumentException for values JSON cannot hold
    // (dates, data, objects, non-finite numbers).
    std::string toJSON(bool pretty = false) const;
    // Parses JSON text; nil and *error set when it is not JSON or nests deeper than kMaxValueNesting.
    // Any top-level value is accepted here;
    // NSJSONSerialization applies the platform's fragment rule.
    static Value fromJSON(std::string_view text, std::string* error = nullptr);

private:
    Value(std::shared_ptr<NSObject> o, int);
    using Storage = std::variant<std::monostate, NSNull, NSNumber, std::string, NSDate, std::shared_ptr<NSData>,
                                 std::shared_ptr<NSArray>, std::shared_ptr<NSDictionary>, std::shared_ptr<NSObject>>;
    Storage v_;
};
