#include "OutputFolder.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "Output.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

std::string markerName(const std::string& command) { return ".vindlebarr-" + command; }

void writeMarker(const std::string& folder, const std::string& command) {
    const std::string text = "This folder holds what vindlebarr " + command +
                             " wrote. Its next run into this folder replaces that, and refuses the folder if it "
                             "finds anything else here.\n";
    writeFileAtomically((fs::path(folder) / markerName(command)).string(), std::vector<uint8_t>(text.begin(), text.end()));
}

// True when `path` is `folder` or lies below it, however either is spelled (links resolved).
bool liesWithin(const fs::path& path, const fs::path& folder) {
    std::error_code ec;
    const fs::path p = fs::weakly_canonical(path, ec);
    if (ec) return false;
    const fs::path f = fs::weakly_canonical(folder, ec);
    if (ec) return false;
    auto fi = f.begin(), pi = p.begin();
    for (; fi != f.end() && !fi->empty(); ++fi, ++pi)
        if (pi == p.end() || *pi != *fi) return false;
    return true;
}

}  // namespace

void claimOutputFolder(const std::string& folder, const std::string& command,
                       const std::function<bool(const std::string& name)>& writes, const std::vector<std::string>& inputs) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) {
        makeFolders(folder);  // throws with the system's reason when it cannot
        writeMarker(folder, command);
        return;
    }
    if (!S_ISDIR(st.st_mode)) throw std::runtime_error("cannot use " + folder + " as a folder: it is a file");
    for (const std::string& input : inputs)
        if (liesWithin(input, folder))
            throw OutputFolderRefused("refusing to use " + folder + " for the output: it holds " + input +
                                      " (choose another output folder)");

    const std::string marker = markerName(command);
    bool marked = false;
    std::vector<fs::path> written;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name == marker && it->symlink_status().type() == fs::file_type::regular) marked = true;
        else if (writes(name)) written.push_back(it->path());
        else
            throw OutputFolderRefused("refusing to use " + folder + " for the output: it holds " + name +
                                      ", which vindlebarr " + command + " did not write (choose another output folder)");
    }
    if (ec) throw std::runtime_error("cannot read the folder " + folder + ": " + ec.message());
    if (!marked && !written.empty())
        throw OutputFolderRefused("refusing to use " + folder + " for the output: vindlebarr " + command +
                                  " did not make it, and it is not empty (choose another output folder)");
    for (const fs::path& entry : written) {
        fs::remove_all(entry, ec);  // a link is removed itself, never what it points to
        if (ec) throw std::runtime_error("cannot clear " + entry.string() + ": " + ec.message());
    }
    if (!marked) writeMarker(folder, command);
}

}  // namespace cli
