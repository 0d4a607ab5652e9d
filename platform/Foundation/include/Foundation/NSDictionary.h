// A dictionary from string keys to values that keeps insertion order, shared by reference (NSDictionary
// and NSMutableDictionary are one class here).
//
//   auto info = NSDictionary::with({{NSLocalizedDescriptionKey, "The photo could not be saved."}});
//   info->setObject(42, "code");                 // replacing a key keeps its place
//   for (const auto& [key, value] : *info) ...   // in insertion order
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Foundation/Value.h"

class NSDictionary : public NSObject {
public:
    using Entry = std::pair<std::string, Value>;
    NSDictionary() = default;
    ~NSDictionary() override;
    static std::shared_ptr<NSDictionary> dictionary() { return std::make_shared<NSDictionary>(); }
    static std::shared_ptr<NSDictionary> with(std::initializer_list<Entry> entries);

    NSUInteger count() const { return entries_.size(); }
    // nil when absent.
    Value objectForKey(const std::string& key) const;
    Value operator[](const std::string& key) const { return objectForKey(key); }
    bool containsKey(const std::string& key) const { return index_.count(key) != 0; }
    std::vector<std::string> allKeys() const;
    std::vector<Value> allValues() const;

    // Setting nil removes the key (setValue:forKey: semantics); a new key goes last, a replaced one keeps
    // its place. An empty key is allowed, as on the platform.
    void setObject(Value value, const std::string& key);
    void removeObjectForKey(const std::string& key);
    void removeAllObjects();
    void addEntriesFromDictionary(const NSDictionary& other);

    std::shared_ptr<NSDictionary> mutableCopy() const;
    std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
    std::vector<Entry>::const_iterator end() const { return entries_.end(); }

    bool isEqual(const NSObject& other) const override;  // same keys with equal values, order ignored
    std::string description() const override;

private:
    friend struct ContainerTeardown;
    std::vector<Entry> entries_;
    std::unordered_map<std::string, size_t> index_;
};
using NSMutableDictionary = NSDictionary;
