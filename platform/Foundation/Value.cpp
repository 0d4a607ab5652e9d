// The dynamic value and NSNumber.
#include "Foundation/Value.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <vector>

#include "Foundation/NSArray.h"
#include "Foundation/NSDictionary.h"
#include "Foundation/NSException.h"

// ---- NSNumber ----

int64_t NSNumber::longLongValue() const {
    switch (kind_) {
        case Kind::Real:
            if (std::isnan(d_)) return 0;
            if (d_ >= 9.2233720368547758e18) return INT64_MAX;
            if (d_ <= -9.2233720368547758e18) return INT64_MIN;
            return static_cast<int64_t>(d_);
        case Kind::Unsigned: return static_cast<int64_t>(u_);
        default: return i_;
    }
}

uint64_t NSNumber::unsignedLongLongValue() const {
    if (kind_ == Kind::Unsigned) return u_;
    if (kind_ == Kind::Real) return d_ <= 0 ? 0 : static_cast<uint64_t>(d_);
    return static_cast<uint64_t>(i_);
}

double NSNumber::doubleValue() const {
    if (kind_ == Kind::Real) return d_;
    if (kind_ == Kind::Unsigned) return static_cast<double>(u_);
    return static_cast<double>(i_);
}

std::string NSNumber::description() const {
    switch (kind_) {
        case Kind::Integer:
        case Kind::Boolean: return std::to_string(i_);
        case Kind::Unsigned: return std::to_string(u_);
        case Kind::Real: break;
    }
    if (std::isnan(d_)) return "nan";
    if (std::isinf(d_)) return d_ > 0 ? "inf" : "-inf";
    char text[40];
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(text, sizeof text, "%.*g", precision, d_);
        if (std::strtod(text, nullptr) == d_) break;
    }
    return text;
}

NSComparisonResult NSNumber::compare(const NSNumber& other) const {
    if (kind_ != Kind::Real && other.kind_ != Kind::Real) {
        if (kind_ == Kind::Unsigned || other.kind_ == Kind::Unsigned) {
            // One side is above INT64_MAX; a negative signed side is always smaller.
            if (kind_ != Kind::Unsigned && i_ < 0) return NSOrderedAscending;
            if (other.kind_ != Kind::Unsigned && other.i_ < 0) return NSOrderedDescending;
            uint64_t a = unsignedLongLongValue(), b = other.unsignedLongLongValue();
            return a < b ? NSOrderedAscending : (a > b ? NSOrderedDescending : NSOrderedSame);
        }
        return i_ < other.i_ ? NSOrderedAscending : (i_ > other.i_ ? NSOrderedDescending : NSOrderedSame);
    }
    double a = doubleValue(), b = other.doubleValue();
    return a < b ? NSOrderedAscending : (a > b ? NSOrderedDescending : NSOrderedSame);
}

// ---- Value ----

Value::Value(std::shared_ptr<NSData> d) {
    if (d) v_ = std::move(d);
}
Value::Value(std::shared_ptr<NSArray> a) {
    if (a) v_ = std::move(a);
}
Value::Value(std::shared_ptr<NSDictionary> d) {
    if (d) v_ = std::move(d);
}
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
    if (auto a = array()) return index < a->count() ? a->objectAtIndex(index) : Value();
    return {};
}

Value Value::valueForKeyPath(const std::string& path) const {
    Value current = *this;
    for (const std::string& key : NSString::componentsSeparatedByString(path, ".")) {
        if (!current.dictionary()) return {};
        current = current[key];
    }
    return current;
}

bool Value::isEqual(const Value& other) const {
    if (type() != other.type()) return false;
    switch (type()) {
        case Type::Nil:
        case Type::Null: return true;
        case Type::Number: return std::get<NSNumber>(v_) == std::get<NSNumber>(other.v_);
        case Type::String: return std::get<std::string>(v_) == std::get<std::string>(other.v_);
        case Type::Date: return std::get<NSDate>(v_) == std::get<NSDate>(other.v_);
        default: {
            auto a = object(), b = other.object();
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
    return *this;
}

Value Value::mutableCopy() const {
    if (auto a = array()) return a->mutableCopy();
    if (auto d = dictionary()) return d->mutableCopy();
    if (auto data = this->data()) return data->copy();
    return *this;
}

// ---- NSArray and NSDictionary ----

// Containers that die with their holder hand their elements to one work list, so a chain nested
// thousands deep is taken apart in a loop instead of by as many nested destructor calls.
struct ContainerTeardown {
    static void release(std::vector<Value>&& elements) {
        std::vector<Value> pending = std::move(elements);
        while (!pending.empty()) {
            Value v = std::move(pending.back());
            pending.pop_back();
            // use_count 2: v and the local pointer are the only holders, so the container dies here.
            if (auto a = v.array(); a && a.use_count() == 2) {
                for (Value& e : a->items_) pending.push_back(std::move(e));
                a->items_.clear();
            } else if (auto d = v.dictionary(); d && d.use_count() == 2) {
                for (auto& entry : d->entries_) pending.push_back(std::move(entry.second));
                d->entries_.clear();
                d->index_.clear();
            }
        }
    }
    static bool holdsContainer(const std::vector<Value>& elements) {
        for (const Value& e : elements)
            if (e.type() == Value::Type::Array || e.type() == Value::Type::Dictionary) return true;
        return false;
    }
};

NSArray::~NSArray() {
    if (ContainerTeardown::holdsContainer(items_)) ContainerTeardown::release(std::move(items_));
}

NSDictionary::~NSDictionary() {
    std::vector<Value> values;
    for (auto& entry : entries_)
        if (entry.second.type() == Value::Type::Array || entry.second.type() == Value::Type::Dictionary)
            values.push_back(std::move(entry.second));
    if (!values.empty()) ContainerTeardown::release(std::move(values));
}

std::shared_ptr<NSArray> NSArray::with(std::initializer_list<Value> values) {
    auto a = array();
    for (const Value& v : values) a->addObject(v);
    return a;
}

std::shared_ptr<NSArray> NSArray::arrayWithVector(std::vector<Value> values) {
    auto a = array();
    for (Value& v : values) a->addObject(std::move(v));
    return a;
}

const Value& NSArray::objectAtIndex(NSUInteger index) const {
    if (index >= items_.size())
        NSException::raise(NSRangeException, "index %lu beyond bounds for array of count %lu", index, items_.size());
    return items_[index];
}

NSUInteger NSArray::indexOfObject(const Value& v) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].isEqual(v)) return i;
    return static_cast<NSUInteger>(NSNotFound);
}

void NSArray::addObject(Value v) {
    if (v.isNil()) throw NSException(NSInvalidArgumentException, "attempt to insert nil object into an array");
    items_.push_back(std::move(v));
}

void NSArray::addObjectsFromArray(const NSArray& other) {
    std::vector<Value> copy = other.items_;  // other may be this array
    items_.insert(items_.end(), copy.begin(), copy.end());
}

void NSArray::insertObject(Value v, NSUInteger index) {
    if (v.isNil()) throw NSException(NSInvalidArgumentException, "attempt to insert nil object into an array");
    if (index > items_.size())
        NSException::raise(NSRangeException, "index %lu beyond bounds for array of count %lu", index, items_.size());
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index), std::move(v));
}

void NSArray::removeObjectAtIndex(NSUInteger index) {
    objectAtIndex(index);
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
}

void NSArray::removeObject(const Value& v) {
    std::erase_if(items_, [&](const Value& x) { return x.isEqual(v); });
}

void NSArray::removeLastObject() {
    if (!items_.empty()) items_.pop_back();
}

void NSArray::replaceObjectAtIndex(NSUInteger index, Value v) {
    if (v.isNil()) throw NSException(NSInvalidArgumentException, "attempt to insert nil object into an array");
    objectAtIndex(index);
    items_[index] = std::move(v);
}

void NSArray::exchangeObjectAtIndex(NSUInteger a, NSUInteger b) {
    objectAtIndex(a);
    objectAtIndex(b);
    std::swap(items_[a], items_[b]);
}

void NSArray::sortUsingComparator(const std::function<NSComparisonResult(const Value&, const Value&)>& cmp) {
    std::stable_sort(items_.begin(), items_.end(),
                     [&](const Value& a, const Value& b) { return cmp(a, b) == NSOrderedAscending; });
}

bool NSArray::isEqual(const NSObject& other) const {
    auto* a = dynamic_cast<const NSArray*>(&other);
    if (!a || a->items_.size() != items_.size()) return false;
    for (size_t i = 0; i < items_.size(); ++i)
        if (!items_[i].isEqual(a->items_[i])) return false;
    return true;
}

namespace {

// Old-style property-list quoting: bare words stay bare, everything else is quoted and escaped.
std::string quoted(const std::string& s) {
    bool bare = !s.empty();
    for (unsigned char c : s)
        if (!(std::isalnum(c) || c == '_' || c == '.' || c == '/' || c == '$' || c == ':')) bare = false;
    if (bare) return s;
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

// Containers nested deeper than this print as "(...)" or "{...}": only a value built in memory (or one
// that holds itself) gets there, and its description must still end.
constexpr size_t kMaxDescribedNesting = kMaxValueNesting;
// Indentation stops growing here, so a description stays linear in the size of the value.
constexpr size_t kMaxIndentLevels = 32;

std::string pad(size_t level) { return std::string(std::min(level, kMaxIndentLevels) * 4, ' '); }

// One open container of a description: its next item, and a holder that keeps nested ones alive.
struct OpenContainer {
    const NSArray* array = nullptr;
    const NSDictionary* dictionary = nullptr;
    Value holder;
    size_t next = 0;
};

// Written with a stack of open containers rather than by recursion, so depth cannot exhaust the stack.
std::string describeContainer(const NSArray* rootArray, const NSDictionary* rootDictionary) {
    std::string out;
    std::vector<OpenContainer> open;
    auto write = [&](const Value& v) {
        auto a = v.array();
        auto d = v.dictionary();
        if (!a && !d) {
            out += v.isString() ? quoted(*v.string()) : v.description();
        } else if (open.size() >= kMaxDescribedNesting) {
            out += a ? "(...)" : "{...}";
        } else {
            out += a ? "(\n" : "{\n";
            open.push_back({a.get(), d.get(), v, 0});
        }
    };
    out += rootArray ? "(\n" : "{\n";
    open.push_back({rootArray, rootDictionary, Value(), 0});
    while (!open.empty()) {
        OpenContainer& c = open.back();
        const size_t level = open.size();
        const size_t count = c.array ? c.array->count() : c.dictionary->count();
        if (c.next == count) {
            const bool any = count > 0;
            const bool isArray = c.array != nullptr;
            open.pop_back();
            if (any) out += isArray ? "\n" : ";\n";
            out += pad(level - 1) + (isArray ? ")" : "}");
            continue;
        }
        const size_t i = c.next++;
        if (c.array) {
            if (i > 0) out += ",\n";
            out += pad(level);
            write(c.array->objectAtIndex(i));  // may open a container: c is not used after this
        } else {
            if (i > 0) out += ";\n";
            const auto& [key, value] = *std::next(c.dictionary->begin(), static_cast<std::ptrdiff_t>(i));
            out += pad(level) + quoted(key) + " = ";
            write(value);
        }
    }
    return out;
}

}  // namespace

std::string NSArray::description() const { return describeContainer(this, nullptr); }

// ---- NSDictionary ----

std::shared_ptr<NSDictionary> NSDictionary::with(std::initializer_list<Entry> entries) {
    auto d = dictionary();
    for (const auto& [k, v] : entries) d->setObject(v, k);
    return d;
}

Value NSDictionary::objectForKey(const std::string& key) const {
    auto it = index_.find(key);
    return it == index_.end() ? Value() : entries_[it->second].second;
}

std::vector<std::string> NSDictionary::allKeys() const {
    std::vector<std::string> keys;
    for (const auto& e : entries_) keys.push_back(e.first);
    return keys;
}

std::vector<Value> NSDictionary::allValues() const {
    std::vector<Value> values;
    for (const auto& e : entries_) values.push_back(e.second);
    return values;
}

void NSDictionary::setObject(Value value, const std::string& key) {
    if (value.isNil()) {
        removeObjectForKey(key);
        return;
    }
    auto it = index_.find(key);
    if (it != index_.end()) {
        entries_[it->second].second = std::move(value);
        return;
    }
    index_.emplace(key, entries_.size());
    entries_.emplace_back(key, std::move(value));
}

void NSDictionary::removeObjectForKey(const std::string& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return;
    size_t at = it->second;
    index_.erase(it);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(at));
    for (auto& [k, i] : index_)
        if (i > at) --i;
}

void NSDictionary::removeAllObjects() {
    entries_.clear();
    index_.clear();
}

void NSDictionary::addEntriesFromDictionary(const NSDictionary& other) {
    std::vector<Entry> copy = other.entries_;  // other may be this dictionary
    for (auto& [k, v] : copy) setObject(std::move(v), k);
}

std::shared_ptr<NSDictionary> NSDictionary::mutableCopy() const {
    auto d = dictionary();
    d->entries_ = entries_;
    d->index_ = index_;
    return d;
}

bool NSDictionary::isEqual(const NSObject& other) const {
    auto* d = dynamic_cast<const NSDictionary*>(&other);
    if (!d || d->entries_.size() != entries_.size()) return false;
    for (const auto& [k, v] : entries_) {
        auto it = d->index_.find(k);
        if (it == d->index_.end() || !d->entries_[it->second].second.isEqual(v)) return false;
    }
    return true;
}

std::string NSDictionary::description() const { return describeContainer(nullptr, this); }
