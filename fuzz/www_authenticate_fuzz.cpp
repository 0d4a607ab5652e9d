// The realm reader of a 401's WWW-Authenticate field, as URL loading asks it before a challenge.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "url/AnswerFields.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string field(reinterpret_cast<const char*>(data), size);
    std::string realm;
    const bool basic = vb::url::basicRealm(field, realm);
    // The realm is a piece of the field, and only a Basic challenge has one.
    if (realm.size() > field.size() || (!realm.empty() && field.find(realm) == std::string::npos)) std::abort();
    if (!basic && !realm.empty()) std::abort();
    return 0;
}
