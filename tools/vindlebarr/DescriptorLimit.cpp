#include "DescriptorLimit.h"

#include "FolderHolds.h"

#include <sys/resource.h>

#include <stdexcept>
#include <string>

namespace cli {

void checkDescriptorLimit(const char* command, int needed, const std::string& output) {
    needed += foldersAbove(output);
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;  // unknown: the opens report their own failures
    const rlim_t want = static_cast<rlim_t>(needed);
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= want) return;
    if (limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= want) {
        // Only the soft limit is low: raised as far as the run needs, as any user may.
        struct rlimit raised = limit;
        raised.rlim_cur = want;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) return;
    }
    throw std::runtime_error(std::string(command) + " needs " + std::to_string(needed) +
                             " open files at once; the limit (ulimit -n) is " + std::to_string(limit.rlim_cur));
}

}  // namespace cli
