/*
 * An insertion-ordered dictionary from string keys to Value. entries_ holds the (key, value) pairs
 * in insertion order, and index_ maps each key to its position in entries_. Lookups go through
 * index_, while allKeys, allValues and description follow entries_. Every mutation keeps the two
 * in step: a removal shifts the later positions down, and setting a nil value removes the key.
 */
#include "Foundation/NSDictionary.h"

#include <algorithm>

#include "ContainerSupport.h"
#include "Foundation/NSException.h"

// Moves the nested array and dictionary values out and hands them to ContainerTeardown::release,
// rather than letting them be destroyed along with entries_.
NSDictionary::~NSDictionary() {
    std::vector<Value> values;
    for (auto& entry : entries_)
        if (entry.second.type() == Value::Type::Array || entry.second.type() == Value::Type::Dictionary)
            values.push_back(std::move(entry.second));
    if (!values.empty()) ContainerTeardown::release(std::move(values));
}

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

// Replacing an existing key keeps its original position; only a new key is appended. Setting a,
// then b, then a again leaves the order a, b.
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

// Erasing from the vector shifts the later entries left, so every index above the removed slot
// drops by one. With a, b, c, removing a moves b from 1 to 0 and c from 2 to 1.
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

// Copies both members, so the copy keeps the same order and indices.
std::shared_ptr<NSDictionary> NSDictionary::mutableCopy() const {
    auto d = dictionary();
    d->entries_ = entries_;
    d->index_ = index_;
    return d;
}

// Ignores order: the sizes must match, and each key must be present in other with an isEqual
// value.
bool NSDictionary::isEqual(const NSObject& other) const {
    auto* d = dynamic_cast<const NSDictionary*>(&other);
    if (!d || d->entries_.size() != entries_.size()) return false;
    for (const auto& [k, v] : entries_) {
        auto it = d->index_.find(k);
        if (it == d->index_.end() || !d->entries_[it->second].second.isEqual(v)) return false;
    }
    return true;
}

std::string NSDictionary::description() const { return vb::describeContainer(nullptr, this); }
