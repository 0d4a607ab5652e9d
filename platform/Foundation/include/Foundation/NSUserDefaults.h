// User defaults: one property-list file per store, safe from any thread, written through atomically
// with mode 0600 on every change, so nothing set is lost when the program stops.
//
//   auto defaults = NSUserDefaults::standardUserDefaults();   // <sandbox>/Library/Preferences/<bundle id>.plist
//   defaults->setInteger(2, "ShowSliderPresets");
//   int effect = defaults->integerForKey("StartWithEffect");   // absent: 0
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "Foundation/NSArray.h"
#include "Foundation/NSDictionary.h"

class NSUserDefaults : public NSObject {
public:
    static std::shared_ptr<NSUserDefaults> standardUserDefaults();
    // Forgets the shared store, so the next standardUserDefaults() reads the file of the current
    // sandbox again (a test's fresh store, or a "restart").
    static void resetStandardUserDefaults();

    // A store over the given file (read now if it exists). A file that cannot be parsed is moved aside
    // to the first free name of <path>.corrupt, <path>.corrupt.1, ... and the store starts empty, so a
    // bad file never blocks the program. A file that exists but cannot be read (or moved aside) is never
    // replaced: the store then keeps its changes in memory and synchronize() answers false.
    explicit NSUserDefaults(std::string path);

    Value objectForKey(const std::string& key) const;
    // Strings as they are and numbers as text; otherwise "" (absent).
    std::string stringForKey(const std::string& key) const;
    NSInteger integerForKey(const std::string& key) const;  // absent: 0
    bool boolForKey(const std::string& key) const;          // absent: NO
    double doubleForKey(const std::string& key) const;
    float floatForKey(const std::string& key) const { return static_cast<float>(doubleForKey(key)); }
    std::shared_ptr<NSArray> arrayForKey(const std::string& key) const;            // a copy; null when absent
    std::shared_ptr<NSDictionary> dictionaryForKey(const std::string& key) const;  // a copy; null when absent
    std::shared_ptr<NSData> dataForKey(const std::string& key) const;

    // Stores a deep copy (later changes to value do not reach the store). Nil removes the key. A value
    // that cannot live in a property list (including strings the XML file cannot carry: control
    // characters, invalid UTF-8) raises NSInvalidArgumentException and changes nothing.
    void setObject(const Value& value, const std::string& key);
    void setInteger(NSInteger value, const std::string& key) { setObject(value, key); }
    void setBool(bool value, const std::string& key) { setObject(value, key); }
    void setDouble(double value, const std::string& key) { setObject(value, key); }
    void removeObjectForKey(const std::string& key);
    // Fallback values answered for keys never set (kept in memory only).
    void registerDefaults(const std::shared_ptr<NSDictionary>& defaults);
    // Writes the store (it is written on every change already); false when the file cannot be written.
    bool synchronize();
    std::shared_ptr<NSDictionary> dictionaryRepresentation() const;
    const std::string& path() const { return path_; }

private:
    bool writeLocked();
    mutable std::mutex mutex_;
    std::string path_;
    std::shared_ptr<NSDictionary> values_;
    std::shared_ptr<NSDictionary> registered_;
    bool fileKept_ = false;  // the file exists but could not be read: never write over it
};
