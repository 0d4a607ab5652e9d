// Pasteboards live in memory for the run, by name.
#include <UIKit/UIPasteboard.h>

namespace {

// Name table and the lock that guards it; each pasteboard also locks its own items with its own
// mutex.
struct Boards {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<UIPasteboard>> byName;
};

Boards& boards() {
    // Never freed, so lookups stay valid during static destruction.
    static Boards* b = new Boards;
    return *b;
}

}  // namespace

std::shared_ptr<UIPasteboard> UIPasteboard::generalPasteboard() { return pasteboardWithName(UIPasteboardNameGeneral, true); }

// An existing board is returned whatever create says; a missing one is made only when create is
// true and the name is not empty, so ("", true) gives null.
std::shared_ptr<UIPasteboard> UIPasteboard::pasteboardWithName(const std::string& name, bool create) {
    auto& b = boards();
    std::lock_guard lock(b.mutex);
    auto it = b.byName.find(name);
    if (it != b.byName.end()) return it->second;
    if (!create || name.empty()) return nullptr;
    auto board = std::make_shared<UIPasteboard>(name);
    b.byName[name] = board;
    return board;
}

std::shared_ptr<UIPasteboard> UIPasteboard::pasteboardWithUniqueName() {
    return pasteboardWithName("com.apple.UIKit.pboard." + NSUUID::UUID()->UUIDString(), true);
}

// Holders of a removed board keep it; only lookups by name stop finding it.
void UIPasteboard::removePasteboardWithName(const std::string& name) {
    auto& b = boards();
    std::lock_guard lock(b.mutex);
    b.byName.erase(name);
}

void UIPasteboard::resetAll() {
    auto& b = boards();
    std::lock_guard lock(b.mutex);
    b.byName.clear();
}

void UIPasteboard::setData(const std::shared_ptr<NSData>& data, const std::string& type) {
    // A null data stores an empty Value, which clears the board (see setValue).
    setValue(data ? Value(data->copy()) : Value(), type);
}

std::shared_ptr<NSData> UIPasteboard::dataForPasteboardType(const std::string& type) const {
    Value v = valueForPasteboardType(type);
    // Stored data comes back through copy(), a string entry is converted with dataWithString, and
    // any other kind gives null.
    if (auto d = v.data()) return d->copy();
    if (const std::string* s = v.string()) return NSData::dataWithString(*s);
    return nullptr;
}

void UIPasteboard::setValue(const Value& value, const std::string& type) {
    std::lock_guard lock(mutex_);
    items_.clear();  // one item, as setData:forPasteboardType: leaves it
    // Every set drops all other types first, and an empty value leaves the board empty; the count
    // still rises, so a clear counts as a change.
    if (value) items_[type] = value.deepCopy();
    ++changeCount_;
}

Value UIPasteboard::valueForPasteboardType(const std::string& type) const {
    std::lock_guard lock(mutex_);
    auto it = items_.find(type);
    // A missing type gives an empty Value; a found one is returned through deepCopy.
    return it == items_.end() ? Value() : it->second.deepCopy();
}

std::vector<std::string> UIPasteboard::pasteboardTypes() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [type, value] : items_) out.push_back(type);
    return out;
}

// True when any one of the types is present; an empty list gives false.
bool UIPasteboard::containsPasteboardTypes(const std::vector<std::string>& types) const {
    std::lock_guard lock(mutex_);
    for (const auto& t : types)
        if (items_.count(t)) return true;
    return false;
}

NSInteger UIPasteboard::changeCount() const {
    std::lock_guard lock(mutex_);
    return changeCount_;
}

std::string UIPasteboard::string() const { return valueForPasteboardType(UIPasteboardTypeUTF8PlainText).stringValue(); }

void UIPasteboard::setString(const std::string& s) { setValue(s, UIPasteboardTypeUTF8PlainText); }

// The URL is stored as its absolute string and parsed back on each read.
std::shared_ptr<NSURL> UIPasteboard::URL() const {
    return NSURL::URLWithString(valueForPasteboardType(UIPasteboardTypeURL).stringValue());
}

void UIPasteboard::setURL(const std::shared_ptr<NSURL>& url) {
    setValue(url ? Value(url->absoluteString()) : Value(), UIPasteboardTypeURL);
}
