// Where and how merge and tonemap write what -o names: the format by the name, links followed to the file they
// name, FIFOs and character devices written into, open streams written where they stand, a replaced file's
// mode and owner kept, nothing else replaced, places that cannot be written refused before the work, and the
// temp files of killed runs removed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <tuple>

#include "../../tools/vindlebarr/Output.h"
#include "device/StillEncoder.h"
#include "run_program.h"
#include "support/test_paths.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

using vbtest::readBytes;
using vbtest::writeBytes;

bool startsWith(const Bytes& bytes, const Bytes& magic) {
    return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
}
const Bytes kJpegMagic = {0xFF, 0xD8, 0xFF};
const Bytes kPngMagic = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Every entry below `folder` with its kind, links and special files included (they are what these tests are about).
std::vector<std::string> entries(const std::string& folder, const std::string& below = "") {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) {
        const std::string name = below + e.path().filename().string();
        const auto type = e.symlink_status().type();
        const char* kind = type == fs::file_type::symlink ? "link" : type == fs::file_type::fifo ? "fifo"
                         : type == fs::file_type::directory ? "folder" : type == fs::file_type::regular ? "file" : "other";
        out.push_back(name + " (" + kind + ")");
        if (type == fs::file_type::directory) {
            const auto inner = entries(e.path().string(), name + "/");
            out.insert(out.end(), inner.begin(), inner.end());
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

bool anyTempFile(const std::string& folder) {
    for (const std::string& e : entries(folder))
        if (e.find(".vindlebarr-") != std::string::npos) return true;
    return false;
}

// A one-line refusal: exit 1, "vindlebarr: " and the message on standard error, nothing on standard output.
void expectOneLineRefusal(const vbtest::RunResult& r, const std::string& message) {
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.rfind("vindlebarr: " + message, 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.out, "");
}

// A bracket of two small camera stills, a non-photo and a small Radiance file.
class Outputs : public ::testing::Test {
protected:
    void SetUp() override {
        device::RadianceMap scene = device::makeInteriorScene(64, 48);
        device::VirtualCamera camera;
        writeBytes(dir.file("shot1.jpg"), device::encodeStillJpeg(camera.takeStill(scene, {1.0 / 500, 100}, 0), 0.9));
        writeBytes(dir.file("shot2.jpg"), device::encodeStillJpeg(camera.takeStill(scene, {1.0 / 60, 100}, 1), 0.9));
        std::ofstream(dir.file("notes.txt")) << "not a photo\n";
        std::string hdr = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 16 +X 16\n";
        for (int i = 0; i < 256; ++i) hdr += {char(40 + i % 80), char(60 + i % 50), char(90), char(128 + i % 3)};
        std::ofstream(dir.file("room.hdr"), std::ios::binary) << hdr;
    }

    // merge of the bracket at 32 x 24 into `out` (one preset, or the folder of every preset).
    static std::vector<std::string> merge(const std::string& out, bool onePreset = true) {
        std::vector<std::string> args = {"merge", "shot1.jpg", "shot2.jpg", "--no-align", "--size", "32", "--quiet", "-o", out};
        if (onePreset) args.insert(args.end(), {"--preset", "Natural"});
        return args;
    }
    vbtest::RunResult run(const std::vector<std::string>& args) const { return vbtest::runVindlebarr(args, dir.path()); }

    vb::test::TempDir dir;
};

// JPEG or PNG as the name says; any other name is refused before the photos are read (notes.txt is no photo,
// yet the refusal is about the output) and nothing is written.
TEST_F(Outputs, TheFormatFollowsTheName) {
    const struct {
        std::vector<std::string> args;
        const Bytes* magic;    // null: refused
        const char* message;  // of a refusal
    } cases[] = {
        {merge("out.jpg"), &kJpegMagic, nullptr},
        {merge("OUT.JPEG"), &kJpegMagic, nullptr},
        {merge("out.png"), &kPngMagic, nullptr},
        {{"tonemap", "room.hdr", "--preset", "Interior 1", "--quiet", "-o", "room.Png"}, &kPngMagic, nullptr},
        {{"merge", "shot1.jpg", "notes.txt", "--preset", "Natural", "-o", "out.tif"}, nullptr,
         "cannot write out.tif: .tif files are not written (name it .jpg, .jpeg or .png)"},
        {{"merge", "shot1.jpg", "notes.txt", "--preset", "Natural", "-o", "out.webp"}, nullptr,
         "cannot write out.webp: .webp files are not written"},
        {{"merge", "shot1.jpg", "notes.txt", "--preset", "Natural", "-o", "out"}, nullptr,
         "cannot write out: its name has no extension to choose the format by (name it .jpg, .jpeg or .png)"},
        {{"tonemap", "room.hdr", "--preset", "Interior 1", "-o", "room.tiff"}, nullptr, "cannot write room.tiff: .tiff files"},
    };
    for (const auto& c : cases) {
        const std::string out = *(std::find(c.args.begin(), c.args.end(), "-o") + 1);
        SCOPED_TRACE(out);
        const auto before = entries(dir.path());
        const vbtest::RunResult r = run(c.args);
        if (!c.magic) {
            expectOneLineRefusal(r, c.message);
            EXPECT_EQ(entries(dir.path()), before);
            continue;
        }
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(startsWith(readBytes(dir.file(out)), *c.magic));
        EXPECT_GT(vbtest::readPicture(dir.file(out)).width, 0);
    }
}

// A link stays a link and the file at the end of its chain gets the photo, staged beside that file; a dangling
// link makes the file it names.
TEST_F(Outputs, ALinkLeadsToTheFileItNames) {
    fs::create_directories(dir.file("photos/2024"));
    fs::create_directories(dir.file("links"));
    for (const char* old : {"photos/a.jpg", "photos/2024/b.jpg", "photos/c.jpg", "photos/d.jpg"}) std::ofstream(dir.file(old)) << "old";
    const struct {
        const char* link;  // named by -o
        std::vector<std::pair<std::string, std::string>> links;  // each link made, and what it holds
        const char* file;  // where the chain ends
    } cases[] = {
        {"absolute.jpg", {{"absolute.jpg", dir.file("photos/a.jpg")}}, "photos/a.jpg"},
        {"links/relative.jpg", {{"links/relative.jpg", "../photos/2024/b.jpg"}}, "photos/2024/b.jpg"},
        {"chain.jpg", {{"chain.jpg", "links/step.jpg"}, {"links/step.jpg", "../photos/c.jpg"}}, "photos/c.jpg"},
        {"dangling.jpg", {{"dangling.jpg", "photos/new.jpg"}}, "photos/new.jpg"},
        {"latest", {{"latest", "photos/d.jpg"}}, "photos/d.jpg"},  // no extension: the format of its file
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        for (const auto& [link, target] : c.links) fs::create_symlink(target, dir.file(link));
        const vbtest::RunResult r = run(merge(c.link));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(fs::is_symlink(dir.file(c.link)));
        EXPECT_EQ(fs::read_symlink(dir.file(c.link)).string(), c.links[0].second);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.file(c.file))));
        EXPECT_EQ(vbtest::readPicture(dir.file(c.file)).width, 32);
        EXPECT_FALSE(anyTempFile(dir.path()));
    }
}

// What is not a regular file is never replaced: a folder, a link to one, a socket, a block device, a link loop.
TEST_F(Outputs, NothingButAFileIsReplaced) {
    fs::create_directories(dir.file("folder.jpg"));
    fs::create_symlink("folder.jpg", dir.file("to-folder.jpg"));
    fs::create_symlink("loop-b.jpg", dir.file("loop-a.jpg"));
    fs::create_symlink("loop-a.jpg", dir.file("loop-b.jpg"));
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = dir.file("socket.jpg");
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const bool root = ::geteuid() == 0 && ::mknod(dir.file("disk.jpg").c_str(), S_IFBLK | 0600, makedev(7, 0)) == 0;
    const struct {
        const char* out;
        const char* message;
    } cases[] = {
        {"folder.jpg", "cannot write folder.jpg: it is a folder"},
        {"to-folder.jpg", "cannot write to-folder.jpg: it is a link to a folder"},
        {"socket.jpg", "refusing to write socket.jpg: it is a socket (only a file is replaced, and a FIFO or character "
                       "device written into)"},
        {"disk.jpg", "refusing to write disk.jpg: it is a block device"},
        {"loop-a.jpg", "cannot write loop-a.jpg: Too many levels of symbolic links"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        if (std::string(c.out) == "disk.jpg" && !root) continue;  // making a block device needs root
        const auto before = entries(dir.path());
        expectOneLineRefusal(run(merge(c.out)), c.message);
        EXPECT_EQ(entries(dir.path()), before);
    }
    ::close(sock);
    if (!root) GTEST_SKIP() << "not root: the block device was not made";
}

// A FIFO or a character device is written into as it is, never replaced; a name without an extension takes JPEG.
TEST_F(Outputs, FifosAndCharacterDevicesAreWrittenInto) {
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(dir.file("pipe.png").c_str(), 0600), 0);
    // A device node of our own works only where devices may be opened (root, a file system without nodev).
    struct statvfs fsInfo {};
    const bool ownDevice = ::geteuid() == 0 && ::statvfs(dir.path().c_str(), &fsInfo) == 0 && !(fsInfo.f_flag & ST_NODEV) &&
                           ::mknod(dir.file("null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    const struct {
        std::string out;
        const Bytes* magic;  // of what a reader of the FIFO gets; null: a device
    } cases[] = {
        {"pipe", &kJpegMagic},
        {"pipe.png", &kPngMagic},
        {"/dev/null", nullptr},
        {dir.file("null"), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        if (c.out == dir.file("null") && !ownDevice) continue;
        const std::string path = c.out[0] == '/' ? c.out : dir.file(c.out);
        Bytes got;
        std::thread reader;
        if (c.magic) reader = std::thread([&] { got = readBytes(path); });
        const vbtest::RunResult r = run(merge(c.out));
        if (c.magic) {
            // A run that never opened the FIFO leaves the reader waiting: a writer opened here lets it go.
            for (int i = 0; r.exitCode != 0 && i < 100; ++i) {
                const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0 && ::close(fd) == 0) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            reader.join();
        }
        ASSERT_EQ(r.exitCode, 0) << r.err;
        struct stat st {};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(c.magic ? S_ISFIFO(st.st_mode) : S_ISCHR(st.st_mode));
        if (c.magic) {
            EXPECT_TRUE(startsWith(got, *c.magic)) << got.size() << " bytes";
        }
        EXPECT_FALSE(anyTempFile(dir.path()));
    }
    if (!ownDevice) GTEST_SKIP() << "no device node of our own (not root, or a nodev file system): /dev/null only";
}

std::vector<std::string> tempFilesOf(const std::string& folder, const std::string& name) {
    std::vector<std::string> temps;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().rfind("." + name + ".vindlebarr-", 0) == 0) temps.push_back(e.path().filename());
    std::sort(temps.begin(), temps.end());
    return temps;
}

// A run writing natural.jpg removes the temp files that killed runs left beside it, never a live run's nor a
// person's files. The live run is a merge of every preset held at its contact sheet, a FIFO nobody reads, with
// its JPEGs staged; killed, it leaves them, and the next run removes them. The live run holds its folder out,
// which takes no other run's file meanwhile: its natural.jpg is a link into shared/, where the staged file lies.
TEST_F(Outputs, ALiveWritersTempFilesStayAndAKilledWritersGo) {
    fs::create_directories(dir.file("out"));
    fs::create_directories(dir.file("shared"));
    fs::create_symlink("../shared/natural.jpg", dir.file("out/natural.jpg"));
    ASSERT_EQ(::mkfifo(dir.file("out/contact-sheet.png").c_str(), 0600), 0);
    const pid_t live = vbtest::startVindlebarr(merge("out", false), dir.path());
    ASSERT_GT(live, 0);
    struct Reap {
        pid_t pid;
        ~Reap() { ::kill(pid, SIGKILL), ::waitpid(pid, nullptr, 0); }
    } reap{live};
    // Staged is locked: a probe of the lock fails once the run holds it.
    auto stagedAndLocked = [&] {
        const auto temps = tempFilesOf(dir.file("shared"), "natural.jpg");
        if (temps.empty()) return false;
        const int fd = ::open(dir.file("shared/" + temps[0]).c_str(), O_RDONLY | O_CLOEXEC);
        const bool locked = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        if (fd >= 0) ::close(fd);
        return locked;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!stagedAndLocked()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the live run staged nothing it locked";
        ASSERT_EQ(::waitpid(live, nullptr, WNOHANG), 0) << "the live run ended";
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::vector<std::string> liveTemps = tempFilesOf(dir.file("shared"), "natural.jpg");
    expectOneLineRefusal(run(merge("out/interior-1.jpg")), "refusing to write out/interior-1.jpg: the folder out is in "
                                                           "use by another vindlebarr run");
    EXPECT_FALSE(fs::exists(dir.file("out/interior-1.jpg")));

    // Left by killed runs: a temp file, one with its backup, and a backup whose temp file is gone.
    const std::vector<std::string> dead = {".natural.jpg.vindlebarr-k1LLed", ".natural.jpg.vindlebarr-Dead42",
                                           ".natural.jpg.vindlebarr-Dead42.old", ".natural.jpg.vindlebarr-G0ne00.old"};
    // Not ours: other patterns, another output's temp file, a link.
    const std::vector<std::string> kept = {".natural.jpg.backup", ".natural.jpg.vindlebarr-notes", ".natural.jpg.vindlebarr-Ab12Cd7",
                                           ".other.jpg.vindlebarr-Dead43", ".natural.jpg.vindlebarr-Link99"};
    for (const std::string& f : dead) std::ofstream(dir.file("shared/" + f)) << "left";
    for (std::size_t i = 0; i + 1 < kept.size(); ++i) std::ofstream(dir.file("shared/" + kept[i])) << "mine";
    fs::create_symlink("../notes.txt", dir.file("shared/" + kept.back()));
    auto exists = [&](const std::string& f) { return fs::exists(fs::symlink_status(dir.file("shared/" + f))); };

    vbtest::RunResult r = run(merge("shared/natural.jpg"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(vbtest::readPicture(dir.file("shared/natural.jpg")).width, 32);
    for (const std::string& f : dead) EXPECT_FALSE(exists(f)) << f;
    for (const std::string& f : kept) EXPECT_TRUE(exists(f)) << f;
    for (const std::string& f : liveTemps) EXPECT_TRUE(exists(f)) << "the live run's " << f;

    ::kill(live, SIGKILL);
    ::waitpid(live, nullptr, 0);
    r = run(merge("shared/natural.jpg"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(tempFilesOf(dir.file("shared"), "natural.jpg"), std::vector<std::string>({".natural.jpg.vindlebarr-Ab12Cd7",
                                                                                   ".natural.jpg.vindlebarr-Link99",
                                                                                   ".natural.jpg.vindlebarr-notes"}));
}

// The user that runs as "a user who is not root": nobody when the tests run as root, else the tester.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// How a run is started where the plain runner will not do.
struct Start {
    bool asUser = false;       // as a user who is not root
    int standardOutput = -1;   // given as the run's standard output; -1: a file, read back into `out`
    std::vector<std::pair<int, int>> descriptors;  // (its number in the run, a descriptor here); any other is closed
    bool deleteFolder = false;  // the run's folder is removed once it is in it
    int closed = -1;            // one of 0-2 closed when the run starts, as ">&-" does
};
Start byUser(bool asUser = true) {
    Start how;
    how.asUser = asUser;
    return how;
}

vbtest::RunResult launch(const std::vector<std::string>& args, const std::string& cwd, const Start& how = {}) {
    vb::test::TempDir io;
    const int out = ::open(io.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = ::open(io.file("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    vbtest::ProgramVectors program(args);
    std::vector<std::pair<int, int>> moved = how.descriptors;
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Out of the way of the numbers they take first (dup2 leaves the copies it makes open across exec).
        for (auto& [number, fd] : moved) fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 200);
        ::dup2(null, 0), ::dup2(how.standardOutput >= 0 ? how.standardOutput : out, 1), ::dup2(err, 2);
        for (int fd = 3; fd < 200; ++fd) ::close(fd);
        for (const auto& [number, fd] : moved) ::dup2(fd, number);
        if (how.closed >= 0) ::close(how.closed);
        if (::chdir(cwd.c_str()) != 0 || (how.deleteFolder && ::rmdir(cwd.c_str()) != 0)) ::_exit(126);
        if (how.asUser && ::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setresgid(kNogroup, kNogroup, kNogroup) != 0 ||
             ::setresuid(kNobody, kNobody, kNobody) != 0))
            ::_exit(126);
        ::execve(program.argv()[0], program.argv(), program.envp());
        ::_exit(127);
    }
    ::close(out), ::close(err), ::close(null);
    vbtest::RunResult r;
    int status = 0;
    struct rusage usage {};
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.peakMemoryKiB = usage.ru_maxrss;
    const Bytes o = readBytes(io.file("out")), e = readBytes(io.file("err"));
    r.out.assign(o.begin(), o.end());
    r.err.assign(e.begin(), e.end());
    return r;
}

// Whether a user who is not root can run the program here (its build and resources readable) and make files in
// `folder`, which is opened to every user when the tests run as root.
bool userCanRun(const std::string& folder) {
    if (::geteuid() == 0 && ::chmod(folder.c_str(), 0777) != 0) return false;
    const vbtest::RunResult r =
        launch({"merge", "a.jpg", "b.jpg", "--preset", "Natural", "-o", "x.tif"}, folder, byUser());
    return r.exitCode == 1 && r.err.find(".tif files are not written") != std::string::npos;
}

struct FileState {
    mode_t mode;
    uid_t owner;
    gid_t group;
    Bytes bytes;
};
FileState stateOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return {static_cast<mode_t>(st.st_mode & 07777), st.st_uid, st.st_gid, readBytes(path)};
}

// An access control list as the kernel keeps it in system.posix_acl_access (little-endian; no acl library or
// tool needed): the entries of `mode`, user 1001 with no rights, and the mask.
std::string aclDenyingUser1001(mode_t mode) {
    std::string blob;
    auto put = [&](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) blob += static_cast<char>(value >> (8 * i) & 0xFF);
    };
    constexpr uint32_t kUndefined = 0xFFFFFFFF;
    put(2, 4);  // the version
    const std::tuple<uint32_t, uint32_t, uint32_t> entries[] = {
        {0x01, mode >> 6 & 7, kUndefined}, {0x02, 0, 1001}, {0x04, mode >> 3 & 7, kUndefined},
        {0x10, mode >> 3 & 7, kUndefined}, {0x20, mode & 7, kUndefined}};  // owner, user, group, mask, others
    for (const auto& [tag, permissions, id] : entries) put(tag, 2), put(permissions, 2), put(id, 4);
    return blob;
}

// The value of the extended attribute `name` of `path`, or nothing.
std::optional<std::string> attributeOf(const std::string& path, const char* name) {
    std::string value(4096, '\0');
    const ssize_t n = ::getxattr(path.c_str(), name, value.data(), value.size());
    if (n < 0) return std::nullopt;
    value.resize(static_cast<std::size_t>(n));
    return value;
}

// A replaced file keeps its mode, owner, group and extended attributes (through a link, in a folder output too):
// its access control list, a user's own attribute, and no access control list of its folder's default where it
// had none of its own. A file the user could not write into, or whose owner, group or attributes its replacement
// could not keep (a security.* attribute only root may set), is refused before any work.
TEST_F(Outputs, AReplacedFileKeepsItsModeOwnerAndGroup) {
    const bool root = ::geteuid() == 0;
    const bool userRuns = userCanRun(dir.path());
    ASSERT_EQ(run(merge("album", false)).exitCode, 0);
    fs::create_directories(dir.file("keep"));
    fs::create_symlink("keep/photo.jpg", dir.file("latest.jpg"));
    fs::create_directories(dir.file("inherits"));
    const std::string acl = aclDenyingUser1001(0644);
    const bool defaultAcl =
        ::setxattr(dir.file("inherits").c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) == 0;
    enum Owner { Tester, Nobody, NobodyInRootsGroup };
    struct Attribute {
        const char* name = nullptr;
        std::string value;  // empty: the file has none, and its replacement gets none
    };
    const char* const kAcl = "system.posix_acl_access";
    const struct {
        const char* out;   // -o; "album" is every preset into that folder
        const char* file;  // the file replaced
        mode_t mode;
        Owner owner;
        bool byUser;       // run by a user who is not root
        const char* refusal;  // null: written, its mode, owner and group kept
        Attribute attribute = {};  // set on the file before the run, and kept
    } cases[] = {
        {"private.jpg", "private.jpg", 0600, Tester, false, nullptr},
        // Root may write into a read-only file, as open() lets it; its mode stays.
        {"readonly.jpg", "readonly.jpg", 0444, Tester, false, root ? nullptr : "Permission denied"},
        {"latest.jpg", "keep/photo.jpg", 0640, Tester, false, nullptr},
        {"album", "album/natural.jpg", 0604, Tester, false, nullptr},
        {"theirs.jpg", "theirs.jpg", 0640, Nobody, false, nullptr},
        {"nobodys.jpg", "nobodys.jpg", 0444, Nobody, true, "Permission denied"},
        {"roots.jpg", "roots.jpg", 0666, Tester, true, "it belongs to another user (root), whose file a replacement would take over"},
        {"group.jpg", "group.jpg", 0660, NobodyInRootsGroup, true, "its group (root) is not one of this user's, and a replacement would lose it"},
        {"acl.jpg", "acl.jpg", 0644, Tester, false, nullptr, {kAcl, acl}},
        {"tagged.jpg", "tagged.jpg", 0644, Tester, false, nullptr, {"user.xdg.comment", "the kitchen at noon"}},
        {"album", "album/interior-1.jpg", 0644, Tester, false, nullptr, {"user.xdg.comment", "the album"}},
        {"inherits/plain.jpg", "inherits/plain.jpg", 0644, Tester, false, nullptr, {kAcl, ""}},
        {"labelled.jpg", "labelled.jpg", 0666, Nobody, true,
         "its extended attribute security.vindlebarr-test cannot be kept: Operation not permitted",
         {"security.vindlebarr-test", "root's"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        if ((c.owner != Tester || c.byUser) && !root) continue;  // another user's file, or one of root's
        if (c.byUser && !userRuns) continue;
        const std::string file = dir.file(c.file);
        if (c.attribute.name && c.attribute.value.empty() && !defaultAcl) continue;
        if (!fs::exists(file)) std::ofstream(file) << "a person's picture";
        if (c.owner != Tester) {
            ASSERT_EQ(::chown(file.c_str(), kNobody, c.owner == Nobody ? kNogroup : 0), 0);
        }
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        if (c.attribute.name && !c.attribute.value.empty() &&
            ::setxattr(file.c_str(), c.attribute.name, c.attribute.value.data(), c.attribute.value.size(), 0) != 0) {
            ASSERT_TRUE(errno == ENOTSUP || errno == EPERM) << std::strerror(errno);
            continue;  // a file system without them, or a security module that takes no such name
        }
        if (c.attribute.name && c.attribute.value.empty()) ::removexattr(file.c_str(), c.attribute.name);  // inherited
        if (c.attribute.name) {
            ASSERT_EQ(attributeOf(file, c.attribute.name).value_or(""), c.attribute.value);
        }
        const FileState before = stateOf(file);
        const vbtest::RunResult r = c.byUser ? launch(merge(c.out, std::string(c.out) != "album"), dir.path(), byUser())
                                             : run(merge(c.out, std::string(c.out) != "album"));
        const FileState after = stateOf(file);
        EXPECT_EQ(after.mode, c.mode);
        EXPECT_EQ(after.owner, before.owner);
        EXPECT_EQ(after.group, before.group);
        if (c.refusal) {
            expectOneLineRefusal(r, std::string("cannot write ") + c.out + ": " + c.refusal);
            EXPECT_EQ(after.bytes, before.bytes);
        } else {
            ASSERT_EQ(r.exitCode, 0) << r.err;
            EXPECT_TRUE(startsWith(after.bytes, kJpegMagic));
        }
        if (c.attribute.name) {
            EXPECT_EQ(attributeOf(file, c.attribute.name).value_or(""), c.attribute.value);
        }
        EXPECT_TRUE(fs::is_symlink(dir.file("latest.jpg")));
        EXPECT_FALSE(anyTempFile(dir.path()));
    }
    if (!root) GTEST_SKIP() << "not root: no file of another user to replace";
    if (!userRuns) GTEST_SKIP() << "a user who is not root cannot run the program here";
}

// A descriptor the run was given (/dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N, a link to one) is written
// into from where it stands, never renamed over: ">>" appends after the bytes there, and a JPEG goes into a file
// of any name. A closed descriptor is refused before any work.
TEST_F(Outputs, AnOpenStreamIsWrittenWhereItStands) {
    fs::create_symlink("/dev/stdout", dir.file("to-stdout"));
    const std::string earlier = "earlier bytes\n";
    const struct {
        const char* out;
        int number;   // the descriptor it names
        bool append;  // opened for appending after `earlier`, else from the start
    } cases[] = {
        {"/dev/stdout", 1, true}, {"/dev/stdout", 1, false}, {"/dev/stderr", 2, true},
        {"/dev/fd/5", 5, true},   {"/proc/self/fd/6", 6, true}, {"to-stdout", 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.out) + (c.append ? " >>" : " >"));
        const std::string stream = dir.file("stream.bin");
        std::ofstream(stream) << earlier;
        const int fd = ::open(stream.c_str(), O_WRONLY | O_CLOEXEC | (c.append ? O_APPEND : O_TRUNC));
        ASSERT_GE(fd, 0);
        struct stat was {};
        ASSERT_EQ(::fstat(fd, &was), 0);
        // Without --quiet the "wrote" line would follow the picture on standard output; standard error is the
        // progress's, unless it is the stream.
        std::vector<std::string> args = {"merge", "shot1.jpg", "shot2.jpg", "--no-align", "--size", "32", "--preset", "Natural", "-o", c.out};
        if (c.number == 2) args.push_back("--quiet");
        Start how;
        if (c.number == 1) how.standardOutput = fd;
        else how.descriptors = {{c.number, fd}};
        const vbtest::RunResult r = launch(args, dir.path(), how);
        ::close(fd);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        struct stat is {};
        ASSERT_EQ(::lstat(stream.c_str(), &is), 0);
        EXPECT_EQ(is.st_ino, was.st_ino);
        Bytes bytes = readBytes(stream);
        const std::size_t kept = c.append ? earlier.size() : 0;
        ASSERT_GT(bytes.size(), kept);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + static_cast<long>(kept), earlier.begin()));
        const Bytes picture(bytes.begin() + static_cast<long>(kept), bytes.end());
        EXPECT_TRUE(startsWith(picture, kJpegMagic));
        ASSERT_GE(picture.size(), 2u);
        EXPECT_EQ(picture[picture.size() - 2], 0xFF);  // the picture's end is the stream's: nothing printed after it
        EXPECT_EQ(picture.back(), 0xD9);
        writeBytes(dir.file("picture.jpg"), picture);
        EXPECT_EQ(vbtest::readPicture(dir.file("picture.jpg")).width, 32);
        EXPECT_FALSE(anyTempFile(dir.path()));
    }
    const auto before = entries(dir.path());
    expectOneLineRefusal(launch({"merge", "shot1.jpg", "notes.txt", "--preset", "Natural", "-o", "/dev/fd/7"}, dir.path()),
                         "cannot write /dev/fd/7: descriptor 7 is not open");
    EXPECT_EQ(entries(dir.path()), before);
}

// Sets `flag` (FS_APPEND_FL, FS_IMMUTABLE_FL) on `path`, or clears every flag when it is 0. False where the file
// system has no such flags or the user may not set them (only root may).
bool setFlag(const std::string& path, int flag) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int flags = 0;
    const bool set = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                     (flags = flag == 0 ? flags & ~(FS_APPEND_FL | FS_IMMUTABLE_FL) : flags | flag,
                      ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    if (fd >= 0) ::close(fd);
    return set;
}

// A standard stream that was closed when the run started stays closed as an output, however it is named: the
// picture never goes to what stands in its place meanwhile. With standard error closed, only the code tells.
TEST_F(Outputs, AStreamClosedAtStartStaysClosed) {
    fs::create_symlink("/dev/stdout", dir.file("to-stdout"));
    fs::create_symlink("/dev/stderr", dir.file("to-stderr"));
    const struct {
        const char* out;
        int number;
    } cases[] = {
        {"/dev/stdout", 1}, {"/dev/fd/1", 1}, {"/proc/self/fd/1", 1}, {"to-stdout", 1},
        {"/dev/stderr", 2}, {"/dev/fd/2", 2}, {"/proc/self/fd/2", 2}, {"to-stderr", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        const auto before = entries(dir.path());
        Start how;
        how.closed = c.number;
        const vbtest::RunResult r = launch(merge(c.out), dir.path(), how);
        if (c.number == 1) {
            expectOneLineRefusal(r, std::string("cannot write ") + c.out + ": descriptor 1 is not open");
        } else {
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_EQ(r.err, "");
        }
        EXPECT_EQ(entries(dir.path()), before);
    }
}

// A place where no file can be made, or none removed again, is refused in one line before any photo is read
// (notes.txt is no photo, and no progress line comes first), in a small fraction of a merge's memory, and nothing
// there changes: /proc and /sys, a read-only mount, a folder without write permission, a deleted current folder,
// a folder or file that takes bytes or files but gives none up (chattr +a, +i). So is a folder that another run
// holds: an output folder's run holds its own (exclusively), a run writing one file the folders above that file
// (shared).
TEST_F(Outputs, APlaceThatCannotBeWrittenIsRefusedBeforeAnyWork) {
    const bool userRuns = userCanRun(dir.path());
    fs::create_directories(dir.file("locked"));
    fs::permissions(dir.file("locked"), fs::perms(0555));
    fs::create_directories(dir.file("ro"));
    std::ofstream(dir.file("ro/a.jpg")) << "a person's picture";
    // A read-only mount of ro onto itself, where the system allows it (root).
    const bool readOnly = ::mount(dir.file("ro").c_str(), dir.file("ro").c_str(), nullptr, MS_BIND, nullptr) == 0;
    struct Unmount {
        std::string at;
        bool mounted;
        ~Unmount() { if (mounted) ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{dir.file("ro"), readOnly};
    const bool remounted = readOnly && ::mount(nullptr, dir.file("ro").c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
    vb::test::TempDir elsewhere;
    const std::string gone = elsewhere.file("gone");
    fs::create_directories(dir.file("held/sub"));
    fs::create_directories(dir.file("writing"));
    struct Holder {
        int fd;
        ~Holder() { ::close(fd); }
    } exclusive{::open(dir.file("held").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)},
        shared{::open(dir.file("writing").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    ASSERT_EQ(::flock(exclusive.fd, LOCK_EX), 0);
    ASSERT_EQ(::flock(shared.fd, LOCK_SH), 0);
    const std::string inUse = "is in use by another vindlebarr run";
    fs::create_directories(dir.file("appendonly"));
    fs::create_directories(dir.file("frozen"));
    for (const char* file : {"appended.jpg", "immutable.jpg"}) std::ofstream(dir.file(file)) << "a person's picture";
    const std::vector<std::pair<std::string, int>> flagged = {
        {"appendonly", FS_APPEND_FL}, {"frozen", FS_IMMUTABLE_FL}, {"appended.jpg", FS_APPEND_FL}, {"immutable.jpg", FS_IMMUTABLE_FL}};
    bool flagsSet = true;
    for (const auto& [name, flag] : flagged) flagsSet = setFlag(dir.file(name), flag) && flagsSet;
    struct ClearFlags {
        const vb::test::TempDir& dir;
        const std::vector<std::pair<std::string, int>>& flagged;
        ~ClearFlags() { for (const auto& f : flagged) setFlag(dir.file(f.first), 0); }
    } clearFlags{dir, flagged};
    const std::string keepsFiles = "where files can be neither removed nor replaced";

    auto merge = [&](const std::string& out, bool onePreset) {
        std::vector<std::string> args = {"merge", dir.file("shot1.jpg"), dir.file("notes.txt"), "-o", out};
        if (onePreset) args.insert(args.end(), {"--preset", "Natural"});
        return args;
    };
    enum Need { Nothing, ReadOnlyMount, UserRuns, DeletedFolder, Flags };
    const struct {
        std::vector<std::string> args;
        Need need;
        std::string message;
    } cases[] = {
        {merge("/proc/x.jpg", false), Nothing,
         "cannot create the folder /proc/x.jpg: it lies in /proc, the kernel's view of the running processes, where no file can be made"},
        {merge("/proc/x.jpg", true), Nothing, "cannot write into /proc: it lies in /proc"},
        {{"tonemap", dir.file("room.hdr"), "-o", "/proc/x.png"}, Nothing, "cannot create the folder /proc/x.png: it lies in /proc"},
        {merge("/sys/x.jpg", true), Nothing, "cannot write into /sys: it lies in /sys, the kernel's view of the devices"},
        {merge("ro/a.jpg", true), ReadOnlyMount, "cannot write ro/a.jpg: Read-only file system"},
        {merge("ro/new", false), ReadOnlyMount, "cannot create the folder ro/new: Read-only file system"},
        {merge("locked/x.jpg", true), UserRuns, "cannot write into locked: Permission denied"},
        {merge("locked/new", false), UserRuns, "cannot create the folder locked/new: Permission denied"},
        {merge("x.jpg", true), DeletedFolder, "cannot write into .: the current folder has been deleted"},
        {merge("held/x.jpg", true), Nothing,
         "refusing to write held/x.jpg: the folder held " + inUse + " (wait for that run to end, or choose another output)"},
        {merge("held/sub/x.jpg", true), Nothing,
         "refusing to write held/sub/x.jpg: the folder held " + inUse},
        {merge("held/new/x.jpg", true), Nothing, "refusing to write held/new/x.jpg: the folder held " + inUse},
        {{"tonemap", dir.file("room.hdr"), "--preset", "Interior 1", "-o", "held/x.png"}, Nothing,
         "refusing to write held/x.png: the folder held " + inUse},
        {merge("writing", false), Nothing, "refusing to use writing for the output: it " + inUse},
        {{"share", "flickr", dir.file("shot1.jpg"), "--fake-services", "-o", "writing"}, Nothing,
         "refusing to use writing for the output: it " + inUse},
        {merge("appendonly/x.jpg", true), Flags, "cannot write into appendonly: it is append-only (chattr +a), " + keepsFiles},
        {merge("appendonly/new", false), Flags, "cannot write into appendonly: it is append-only (chattr +a), " + keepsFiles},
        {{"share", "flickr", dir.file("shot1.jpg"), "--fake-services", "-o", "appendonly/share"}, Flags,
         "cannot write into appendonly: it is append-only (chattr +a), " + keepsFiles},
        {merge("frozen/x.jpg", true), Flags, "cannot write into frozen: it is immutable (chattr +i), " + keepsFiles},
        {merge("appended.jpg", true), Flags, "cannot write appended.jpg: it is append-only (chattr +a) and cannot be replaced"},
        {merge("immutable.jpg", true), Flags, "cannot write immutable.jpg: it is immutable (chattr +i) and cannot be replaced"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back() == "Natural" ? c.args[c.args.size() - 3] : c.args.back());
        if ((c.need == ReadOnlyMount && !remounted) || (c.need == UserRuns && !userRuns) || (c.need == Flags && !flagsSet))
            continue;
        if (c.need == DeletedFolder) fs::create_directories(gone);
        const auto before = entries(dir.path());
        Start how = byUser(c.need == UserRuns);
        how.deleteFolder = c.need == DeletedFolder;
        const vbtest::RunResult r = launch(c.args, c.need == DeletedFolder ? gone : dir.path(), how);
        expectOneLineRefusal(r, c.message);
        if (!vbtest::kSanitized) {
            EXPECT_LT(r.peakMemoryKiB, 24L << 10) << "peak memory in KiB";
        }
        EXPECT_EQ(entries(dir.path()), before);
    }
    if (!remounted) GTEST_SKIP() << "no read-only mount could be made (not root)";
    if (!userRuns) GTEST_SKIP() << "a user who is not root cannot run the program here";
    if (!flagsSet) GTEST_SKIP() << "no append-only or immutable flag could be set (not root, or no such flags here)";
}

// Under a file size limit (ulimit -f) that the pictures pass, a run ends in one line with the system's reason, its
// temp files removed, rather than killed by SIGXFSZ halfway through one: in both programs (a run of every preset
// is the program that draws).
TEST_F(Outputs, AFileSizeLimitEndsInOneLine) {
    constexpr unsigned long long kLimit = 512;  // bytes: less than any picture here, more than the line
    const struct {
        std::vector<std::string> args;
        const char* file;  // the first file written
    } cases[] = {
        {merge("limited.jpg"), "limited.jpg"},
        {{"tonemap", "room.hdr", "--preset", "Interior 1", "--quiet", "-o", "limited.png"}, "limited.png"},
        {merge("limited", false), "limited/natural.jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto before = entries(dir.path());
        expectOneLineRefusal(vbtest::runVindlebarr(c.args, dir.path(), kLimit, RLIMIT_FSIZE),
                             std::string("cannot write ") + c.file + ": File too large");
        EXPECT_EQ(entries(dir.path()), before);
    }
}

// The longest legal name (255 bytes) is written, though ".NAME.vindlebarr-XXXXXX" would pass the limit: its temp
// files take a shortened name, one of their own for each long name, which the leftover cleaning still knows.
TEST_F(Outputs, TheLongestNameIsWrittenAndItsLeftoversRemoved) {
    const std::string nameA = std::string(250, 'n') + "a.jpg", nameB = std::string(250, 'n') + "b.jpg";
    ASSERT_EQ(nameA.size(), 255u);
    vbtest::RunResult r = run(merge(nameA));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(vbtest::readPicture(dir.file(nameA)).width, 32);
    EXPECT_FALSE(anyTempFile(dir.path()));

    // The temp files a writer of both names makes, seen while it waits for a reader of the FIFO it writes last.
    ASSERT_EQ(::mkfifo(dir.file("wait.jpg").c_str(), 0600), 0);
    std::thread writer([&] {
        try {
            cli::writeFilesAtomically({{dir.file(nameA), {1}}, {dir.file(nameB), {2}}, {dir.file("wait.jpg"), {3}}});
        } catch (const std::exception&) {
        }
    });
    auto tempFiles = [&] {
        std::vector<std::string> temps;
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (e.path().filename().string().find(".vindlebarr-") != std::string::npos) temps.push_back(e.path().filename());
        std::sort(temps.begin(), temps.end());
        return temps;
    };
    std::vector<std::string> temps;
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         temps.size() < 2 && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        temps = tempFiles();
    }
    // Which is whose, by the byte each holds.
    std::string deadA, deadB;
    for (const std::string& temp : temps) {
        EXPECT_LE(temp.size() + 4, 255u) << temp;  // with ".old" too
        (readBytes(dir.file(temp)) == Bytes{1} ? deadA : deadB) = temp.substr(0, temp.size() - 6) + "Dead42";
    }
    readBytes(dir.file("wait.jpg"));  // lets the writer go
    writer.join();
    ASSERT_EQ(temps.size(), 2u);
    ASSERT_FALSE(deadA.empty() || deadB.empty());
    // Left by killed runs of both names: only the name written is cleaned.
    for (const std::string& d : {deadA, deadB})
        for (const char* suffix : {"", ".old"}) std::ofstream(dir.file(d + suffix)) << "left";
    r = run(merge(nameA));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(vbtest::readPicture(dir.file(nameA)).width, 32);
    EXPECT_EQ(tempFiles(), std::vector<std::string>({deadB, deadB + ".old"}));
}

}  // namespace
