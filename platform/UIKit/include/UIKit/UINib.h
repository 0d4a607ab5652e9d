// Nibs without nib files: a screen registers, under its nib's name, a factory that builds in code the
// objects the nib would hold (outlets set on the owner by the factory itself).
//
//   UINib::registerNib("EntryScreenViewController", [](const std::shared_ptr<NSObject>& owner, ...) { ... return objects; });
//   auto nib = UINib::nibWithNibName("EntryScreenViewController", nullptr);   // null when none is registered
//   auto objects = nib->instantiateWithOwner(controller, nullptr);
//
// In a keyed archive a nib is its name ("UINibName"), read back as the nib registered under it.
#pragma once

#include <Foundation/Foundation.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class UINib : public NSObject, public NSCoding {
public:
    using Factory = std::function<std::vector<std::shared_ptr<NSObject>>(const std::shared_ptr<NSObject>& owner,
                                                                         const std::shared_ptr<NSDictionary>& options)>;
    // Registers (or replaces) the factory for a nib name.
    static void registerNib(const std::string& name, Factory factory);
    static void unregisterNib(const std::string& name);
    // Null when no factory is registered under name; the bundle is ignored.
    static std::shared_ptr<UINib> nibWithNibName(const std::string& name, const std::shared_ptr<NSBundle>& bundle);

    const std::string& name() const { return name_; }
    // The top-level objects the factory builds; the options of the last call are kept for tests.
    std::vector<std::shared_ptr<NSObject>> instantiateWithOwner(const std::shared_ptr<NSObject>& owner,
                                                                const std::shared_ptr<NSDictionary>& options);
    const std::shared_ptr<NSDictionary>& lastOptions() const { return lastOptions_; }

    UINib(std::string name, Factory factory) : name_(std::move(name)), factory_(std::move(factory)) {}

    std::string classNameForCoder() const override { return "UINib"; }
    void encodeWithCoder(NSCoder& coder) const override;
    // The nib registered under the archived name; null, with the coder failed, when there is none.
    static std::shared_ptr<UINib> initWithCoder(const NSCoder& coder);

private:
    std::string name_;
    Factory factory_;
    std::shared_ptr<NSDictionary> lastOptions_;
};
