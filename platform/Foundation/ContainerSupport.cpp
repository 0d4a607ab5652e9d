#include "ContainerSupport.h"

#include <algorithm>
#include <cctype>
#include <iterator>

#include "Foundation/NSArray.h"
#include "Foundation/NSDictionary.h"

void ContainerTeardown::release(std::vector<Value>&& elements) {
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

bool ContainerTeardown::holdsContainer(const std::vector<Value>& elements) {
    for (const Value& e : elements)
        if (e.type() == Value::Type::Array || e.type() == Value::Type::Dictionary) return true;
    return false;
}

namespace vb {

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

}  // namespace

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

}  // namespace vb
