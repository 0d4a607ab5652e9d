/*
 * Creates the single Device and Facebook type on first use and never frees them. The type stores
 * nothing and reads the grant from the device under its mutex.
 */
#include "AccountsDevice.h"

#include "Accounts/ACAccountStore.h"

namespace vb::accounts {

namespace {

class FacebookAccountType : public ACAccountType {
public:
    std::string identifier() const override { return ACAccountTypeIdentifierFacebook; }
    bool accessGranted() const override {
        std::lock_guard lock(device().mutex);
        return device().accessGranted;
    }
};

}  // namespace

Device& device() {
    static Device* d = new Device;  // completions on detached threads may still read it at exit
    return *d;
}

const std::shared_ptr<ACAccountType>& facebookType() {
    // Every call returns the same pointer object, which stays valid until the process ends.
    static auto* type = new std::shared_ptr<ACAccountType>(std::make_shared<FacebookAccountType>());
    return *type;
}

}  // namespace vb::accounts
