// The photo library's files: an asset's JSON sidecar, the album list (library.json) and an asset URL,
// given as three parts separated by NUL bytes. Each run writes the two files into a library of its own.
#include <AssetsLibrary/AssetsLibrary.h>
#include <device/FolderPhotoLibrary.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

constexpr const char* kId = "0A1B2C3D-4E5F-6789-ABCD-EF0123456789";

void write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static auto& library = device::FolderPhotoLibrary::shared();
    static const std::string root = [] {
        vb::setLogSink([](const std::string&) {});
        char folder[] = "/tmp/assets_fuzz.XXXXXX";
        if (!::mkdtemp(folder)) std::abort();
        const std::string r = folder;
        std::filesystem::create_directories(r + "/Assets");
        write(r + "/Assets/" + kId + ".JPG", "\xFF\xD8\xFF\xE0");
        write(r + "/Assets/" + kId + ".PNG", "\x89PNG\r\n\x1a\n");
        library.setRoot(r);
        return r;
    }();
    const std::string text(reinterpret_cast<const char*>(data), size);
    const size_t a = std::min(text.find('\0'), text.size());
    const size_t b = std::min(text.find('\0', a + 1), text.size());
    write(root + "/Assets/" + kId + ".json", text.substr(0, a));
    write(root + "/library.json", a < text.size() ? text.substr(a + 1, b - a - 1) : "");

    for (const auto& asset : library.assets())
        if (asset.id != kId || asset.orientation < 0 || asset.orientation > 7) std::abort();
    for (const auto& album : library.albums()) library.assetsInAlbum(album.id);

    const std::string urlText = b < text.size() ? text.substr(b + 1) : "";
    const std::string id = ALAssetIdFromURL(NSURL::URLWithString(urlText));
    // An id read from a URL is one the library accepts, and its own URL reads back to it.
    if (!id.empty() && (!device::FolderPhotoLibrary::isValidId(id) || ALAssetIdFromURL(ALAssetURLForId(id, "JPG")) != id))
        std::abort();
    return 0;
}
