#include "RecordKeeper.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "FolderRecord.h"

namespace cli {
namespace {

constexpr char kRecorded = 'E';

// Closes every descriptor but those in `keep`, the standard ones left open on /dev/null: the run's pipes and
// files are not the keeper's to hold.
void closeAllBut(int (&keep)[3]) {
    std::sort(std::begin(keep), std::end(keep));
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int fd : {0, 1, 2})
        if (null >= 0 && null != fd && std::find(std::begin(keep), std::end(keep), fd) == std::end(keep)) ::dup2(null, fd);
    unsigned from = 3;
    for (int fd : keep) {
        if (fd < 3) continue;
        if (static_cast<unsigned>(fd) > from) ::close_range(from, static_cast<unsigned>(fd) - 1, 0);
        from = static_cast<unsigned>(fd) + 1;
    }
    ::close_range(from, ~0U, 0);  // /dev/null's own descriptor too
}

// The keeper's life, in the child: it waits for the run's word or death, and records after a death.
[[noreturn]] void keep(int folder, int marker, int line, const std::string& command, int64_t bornSince) {
    // Out of the run's process group and deaf to the signals that stop it, so that it outlives the run's
    // death by a terminal's ^C or a kill of the group.
    ::setpgid(0, 0);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) ::sigaction(sig, &ignore, nullptr);
    int kept[3] = {folder, marker, line};
    closeAllBut(kept);

    char word = 0;
    ssize_t n;
    while ((n = ::read(line, &word, 1)) < 0 && errno == EINTR) {
    }
    if (n == 1 && word == kRecorded) ::_exit(0);

    std::string text;
    if (!readAll(marker, text)) ::_exit(1);
    const FolderRecord record = FolderRecord::parse(text, command);
    if (record.format != FolderRecord::Format::recorded) ::_exit(1);
    // A line the run was cut off in the middle of ends here, and is ignored.
    std::string lines = "\n";
    for (const auto& [path, id] : entriesBeneath(folder, record.names, bornSince))
        if (!record.proves(path, id)) lines += madeLine(path, id);
    lines += kEndedLine;
    ::_exit(writeAll(marker, lines) && ::fsync(marker) == 0 ? 0 : 1);
}

}  // namespace

bool RecordKeeper::start(int folder, const std::string& marker, const std::string& command, int64_t bornSince) {
    int line[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line) != 0) return false;
    // Descriptions of their own: the folder's lock stays the run's alone, and the marker's lock, taken here,
    // goes with the keeper.
    const int ownFolder = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int ownMarker = ::openat(folder, marker.c_str(), O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    pid_t pid = -1;
    if (ownFolder >= 0 && ownMarker >= 0 && ::flock(ownMarker, LOCK_EX | LOCK_NB) == 0) {
        pid = ::fork();
        if (pid == 0) {
            ::close(line[0]);
            keep(ownFolder, ownMarker, line[1], command, bornSince);
        }
    }
    for (int fd : {ownFolder, ownMarker, line[1]})
        if (fd >= 0) ::close(fd);
    if (pid < 0) {
        ::close(line[0]);
        return false;
    }
    pid_ = pid;
    socket_ = line[0];
    return true;
}

void RecordKeeper::release() { end(true); }

RecordKeeper::~RecordKeeper() { end(false); }

void RecordKeeper::end(bool recorded) {
    if (pid_ < 0) return;
    if (recorded) ::send(socket_, &kRecorded, 1, MSG_NOSIGNAL);
    ::close(socket_);
    socket_ = -1;
    // It ends at once when told, or after its record; one that does not (stopped, say) is left to end alone.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (::waitpid(pid_, nullptr, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    pid_ = -1;
}

}  // namespace cli
