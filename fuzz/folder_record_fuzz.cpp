// An output folder's marker over any bytes: whatever it says, what it lists reads back the same once written
// again, and a recorded entry is proven at its own path and nowhere else.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FolderRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const cli::FolderRecord record = cli::FolderRecord::parse(text, "app");
    if (record.format != cli::FolderRecord::Format::recorded) return 0;
    std::string again = cli::FolderRecord::header("app");
    for (const std::string& name : record.names) again += cli::nameLine(name);
    const cli::Identity id{'f', 8, 1, 42, true, 1700000000, 5};
    again += cli::madeLine("library/a\nb\\c", id);
    const cli::FolderRecord reread = cli::FolderRecord::parse(again, "app");
    if (reread.format != cli::FolderRecord::Format::recorded || reread.names != record.names ||
        !reread.proves("library/a\nb\\c", id) || reread.proves("library/a", id))
        std::abort();
    return 0;
}
