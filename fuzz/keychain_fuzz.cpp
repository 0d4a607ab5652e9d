// The keychain file reader: any bytes in the keychain file read as a keychain or are set aside whole,
// and the items it holds come back with their data.
#include <Foundation/Foundation.h>
#include <Security/Security.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const std::string& sandbox() {
    static const std::string root = [] {
        char tmpl[] = "/tmp/keychain-fuzz-XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        vb::Sandbox::setRoot(tmpl);
        return std::string(tmpl);
    }();
    return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sandbox();
    vb::setLogSink([](const std::string&) {});  // damaged files are logged; keep the run quiet
    const std::string path = vb::Keychain::sandboxFilePath();
    NSFileManager::defaultManager()->createDirectoryAtPath(path.substr(0, path.rfind('/')), true, nullptr);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    vb::Keychain::useSandboxFile();

    auto query = NSDictionary::with({{kSecClass, kSecClassGenericPassword}, {kSecReturnData, true},
                                     {kSecMatchLimit, kSecMatchLimitOne}});
    Value result;
    OSStatus status = SecItemCopyMatching(query.get(), &result);
    if (status != errSecSuccess && status != errSecItemNotFound) std::abort();
    if (status == errSecSuccess && !result.data()) std::abort();
    // A file that did not read is set aside with every byte, never left to be replaced.
    const std::string aside = path + ".corrupt";
    if (FILE* kept = std::fopen(aside.c_str(), "rb")) {
        std::string bytes(size + 1, '\0');
        const size_t n = std::fread(bytes.data(), 1, bytes.size(), kept);
        std::fclose(kept);
        if (n != size || std::memcmp(bytes.data(), data, size) != 0 || status == errSecSuccess) std::abort();
        std::remove(aside.c_str());
    }
    return 0;
}
