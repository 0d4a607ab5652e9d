/*
 * Switches the shared keychain store between its sandbox file and memory. Each switch runs under
 * the store's Access guard, and the file lies under the sandbox root.
 */
#include "Security/Keychain.h"

#include "Foundation/Sandbox.h"
#include "KeychainStore.h"

namespace vb {

void Keychain::useSandboxFile() {
    auto& store = keychain::Store::shared();
    keychain::Store::Access access(store);
    store.useSandboxFile();
}

void Keychain::useMemory() {
    auto& store = keychain::Store::shared();
    keychain::Store::Access access(store);
    store.useMemory();
}

std::string Keychain::sandboxFilePath() { return Sandbox::root() + "/Library/Keychains/keychain.plist"; }

}  // namespace vb
