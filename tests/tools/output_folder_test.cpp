// The output folders of `share` and `app`: a folder is judged by what it is, however its path is spelled; the
// marker records what a run wrote, at every depth, and only that is ever removed, never across a mount; a run
// killed at any moment leaves a folder the next one takes; and one run at a time writes into a folder (merge's,
// tonemap's and the demo's folder outputs included).
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "../../tools/vindlebarr/FolderRecord.h"
#include "run_program.h"
#include "support/test_paths.h"

namespace {

namespace fs = std::filesystem;

std::string testPhoto() {
    auto path = vb::test::testdata("brackets/OldHouse/OldHouse2.jpg");
    return path ? *path : std::string();
}

// Everything below `folder`: files with their bytes, links with where they lead, folders by name.
std::map<std::string, std::string> contents(const std::string& folder) {
    std::map<std::string, std::string> all;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = fs::relative(it->path(), folder).string();
        const auto type = it->symlink_status().type();
        if (type == fs::file_type::symlink) all[name] = "link to " + fs::read_symlink(it->path()).string();
        else if (type == fs::file_type::directory) all[name] = "folder";
        else all[name] = std::string(std::istreambuf_iterator<char>(std::ifstream(it->path(), std::ios::binary).rdbuf()), {});
    }
    return all;
}

// The names directly in `folder`, sorted.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The processes `pid` started and has not yet reaped, as the kernel lists each of its threads' children.
std::vector<pid_t> childrenOf(pid_t pid) {
    std::vector<pid_t> children;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    for (const auto& task : fs::directory_iterator(tasks, ec)) {
        std::ifstream list(task.path() / "children");
        for (pid_t child; list >> child;) children.push_back(child);
    }
    return children;
}

// Waits up to a few seconds for `path` to appear.
bool appears(const std::string& path) {
    for (int i = 0; i < 1000 && !fs::exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return fs::exists(path);
}

// True when some process holds a lock on the folder `path` (an exclusive one cannot be had).
bool heldByARun(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

// A vindlebarr run stopped (SIGSTOP) while it holds the folder `held`; let go on (SIGCONT) when this goes, and
// waited for. A run that ended before it was stopped is started again.
struct StoppedRun {
    StoppedRun(const std::vector<std::string>& args, const std::string& cwd, const std::string& held) {
        for (int attempt = 0; attempt < 5 && pid < 0; ++attempt) {
            const pid_t started = vbtest::startVindlebarr(args, cwd);
            if (started <= 0) return;
            int status = 0;
            while (!heldByARun(held) && ::waitpid(started, &status, WNOHANG) == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            ::kill(started, SIGSTOP);
            if (heldByARun(held) && ::waitpid(started, &status, WNOHANG) == 0) pid = started;
            else ::kill(started, SIGKILL), ::waitpid(started, &status, 0);
        }
    }
    // Let go on; its exit status.
    int finish() {
        if (pid < 0) return -1;
        ::kill(pid, SIGCONT);
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    ~StoppedRun() { finish(); }
    pid_t pid = -1;
};

// A bind mount, undone when it goes.
struct BindMount {
    BindMount(const std::string& from, const std::string& onto) : onto(onto) {
        if (::mount(from.c_str(), onto.c_str(), nullptr, MS_BIND, nullptr) != 0) error = errno;
    }
    ~BindMount() {
        if (error == 0) ::umount2(onto.c_str(), MNT_DETACH);
    }
    std::string onto;
    int error = 0;
};

class OutputFolders : public ::testing::Test {
protected:
    void SetUp() override {
        photo = testPhoto();
        if (photo.empty()) GTEST_SKIP() << "no test photo";
    }

    vbtest::RunResult run(const std::vector<std::string>& args) const { return vbtest::runVindlebarr(args, dir.path()); }
    std::vector<std::string> share(const std::string& out, const std::string& service = "twitter",
                                   const std::string& image = "") const {
        return {"share", service, image.empty() ? photo : image, "--fake-services", "-o", out};
    }
    static std::vector<std::string> app(const std::string& out) { return {"app", "--size", "320", "--out", out, "--quiet"}; }

    // Refused in one line holding `message`, exit code 1, nothing below the test's folder changed or added.
    void expectRefused(const std::vector<std::string>& args, const std::string& message) const {
        const auto before = contents(dir.path());
        const vbtest::RunResult r = run(args);
        EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_TRUE(contents(dir.path()) == before) << "a file changed, went or appeared";
    }

    std::string photo;
    vb::test::TempDir dir;
};

// A person's folder, however it is spelled, is refused by share and app, and nothing in it goes: not even files
// named as the commands name theirs (the folders made on the way are removed again).
TEST_F(OutputFolders, APersonsFolderIsRefusedHoweverItIsSpelled) {
    fs::create_directories(dir.file("pics/library"));
    std::ofstream(dir.file("pics/01-beach.png")) << "beach";
    std::ofstream(dir.file("pics/contact-sheet.png")) << "sheet";
    std::ofstream(dir.file("pics/library/wedding.jpg")) << "wedding";
    fs::create_directory_symlink("pics", dir.file("pics-link"));
    for (const std::string out : {"pics", "nothere/../pics", "pics/", "./pics", "pics/.", "pics/library/..",
                                  "pics/sub/..", "pics-link", "pics-link/", "nothere/../pics-link"}) {
        SCOPED_TRACE(out);
        expectRefused(share(out), "vindlebarr: refusing to use " + out + " for the output: it holds 01-beach.png, "
                                  "and nothing records it as written by vindlebarr share: the folder has no "
                                  ".vindlebarr-share (choose another output folder)");
        expectRefused(app(out), "vindlebarr app: refusing to use " + out + " for the output: it holds 01-beach.png");
    }
}

// The folder a command made is its own however it is spelled: the next run removes what the last one wrote.
TEST_F(OutputFolders, TheProgramsOwnFolderIsReusedHoweverItIsSpelled) {
    ASSERT_EQ(run(share("S", "flickr")).exitCode, 0);
    fs::create_directory_symlink("S", dir.file("S-link"));
    // What a killed writer leaves of a listed name, marked as the program's own: a temp file and its backup.
    for (const char* left : {".01-sign-in-page.png.vindlebarr-k1LLed", ".01-sign-in-page.png.vindlebarr-k1LLed.old"})
        std::ofstream(dir.file(std::string("S/") + left)) << "left";
    bool flickr = false;
    for (const std::string out : {"S", "nothere/../S", "S/", "./S", "S/sandbox/..", "S-link", "S-link/."}) {
        SCOPED_TRACE(out);
        const vbtest::RunResult r = run(share(out, flickr ? "flickr" : "twitter"));
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(namesIn(dir.file("S")), std::vector<std::string>({".vindlebarr-share",
                                                                    flickr ? "01-sign-in-page.png" : "01-compose-sheet.png",
                                                                    "sandbox"}));
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>({"S", "S-link"})) << "a folder was left on the way";
        flickr = !flickr;
    }

    // app: each run reports the photos it took itself, none of the last run's.
    ASSERT_EQ(run(app("A")).exitCode, 0);
    fs::create_directory_symlink("A", dir.file("A-link"));
    for (const std::string out : {"nothere/../A", "A-link/"}) {
        SCOPED_TRACE(out);
        const vbtest::RunResult r = run(app(out));
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find("album \"Corvantine VB Saved Sessions\": 5 photos"), std::string::npos) << r.out;
        EXPECT_EQ(namesIn(dir.file("A")), std::vector<std::string>({".vindlebarr-app", "contact-sheet.png", "library",
                                                                    "platform.log", "sandbox", "screens"}));
    }
    // A file a person put there, even named like the command's own, is never removed: the folder is refused.
    std::ofstream(dir.file("A/contact-sheet.png.bak")) << "mine";
    expectRefused(app("A"), "it holds contact-sheet.png.bak, which vindlebarr app did not record as its own");
    std::ofstream(dir.file("S/01-sign-in-page.png.partial")) << "mine";
    expectRefused(share("S"), "it holds 01-sign-in-page.png.partial, which vindlebarr share did not record as its own");
    fs::remove(dir.file("S/01-sign-in-page.png.partial"));
    std::ofstream(dir.file("S/02-sunset.png")) << "mine";
    fs::create_symlink("../pics", dir.file("S/03-link.png"));
    expectRefused(share("S-link"), "it holds 02-sunset.png, which vindlebarr share did not record as its own");
}

// The photo a share reads is never in the folder it clears, however the folder is spelled: not beside it, nor
// anywhere below it (the program's own sandbox included). Every spelling stays inside the test's own folder: a
// folder above it is shared with tests running alongside, whose single-file writes hold it.
TEST_F(OutputFolders, ThePhotosFolderIsRefusedHoweverItIsSpelled) {
    fs::create_directories(dir.file("only"));
    fs::copy_file(photo, dir.file("only/p.jpg"));
    fs::create_directory_symlink("only", dir.file("only-link"));
    ASSERT_EQ(run(share("S")).exitCode, 0);
    fs::copy_file(photo, dir.file("S/sandbox/p.jpg"));
    fs::create_symlink("S/sandbox/p.jpg", dir.file("link.jpg"));
    const struct {
        const char* photo;
        const char* out;
    } cases[] = {
        {"only/p.jpg", "only/sandbox/.."}, {"only/p.jpg", "only-link"},    {"only-link/p.jpg", "only"},
        {"only/p.jpg", "."},               {"only/p.jpg", "only/nothere/../.."}, {"S/sandbox/p.jpg", "S"},
        {"S/sandbox/p.jpg", "S/sandbox/.."}, {"link.jpg", "S/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.photo) + " -o " + c.out);
        expectRefused(share(c.out, "flickr", c.photo),
                      std::string("refusing to use ") + c.out + " for the output: it holds " + c.photo + " (choose");
    }
}

// A marker that cannot show what a run wrote beneath its names (an older one, an empty one, a damaged one, one too
// large to be a record) refuses the folder, named as what it is, and nothing is removed.
TEST_F(OutputFolders, AMarkerThatCannotShowWhatARunWroteRefusesTheFolder) {
    const std::map<std::string, std::vector<std::string>> left = {
        {"share", {"01-sign-in-page.png", "sandbox/Library/Preferences.plist"}},
        {"app", {"contact-sheet.png", "library/DCIM/IMG_0001.JPG", "platform.log"}},
    };
    for (const auto& [command, files] : left) {
        const std::string out = "old-" + command, marker = ".vindlebarr-" + command;
        for (const std::string& f : files) {
            fs::create_directories(fs::path(dir.file(out + "/" + f)).parent_path());
            std::ofstream(dir.file(out + "/" + f)) << "written by an older run";
        }
        const std::string holds = "refusing to use " + out + " for the output: it holds " + files[0] + ", ";
        const std::string unrecorded = holds + "and nothing records it as written by vindlebarr " + command + ": ";
        const std::string older = holds + "and its " + marker + " was left by an older vindlebarr that does not list "
                                  "what it wrote (choose another output folder, or empty this one)";
        const std::string emptyIt = " (choose another output folder, or empty this one)";
        const struct {
            const char* what;
            std::string text;  // "@N": a file of N bytes, holes
            std::string message;
        } markers[] = {
            {"the first format, which lists nothing",
             "This folder holds what vindlebarr " + command + " wrote. Its next run into this folder replaces that, and "
             "refuses the folder if it finds anything else here.\n",
             older},
            {"the second, which lists names only",
             "vindlebarr " + command + " wrote the entries named below into this folder; its next run removes them and "
             "refuses the folder if it finds anything else.\n" + fs::path(files[0]).begin()->string() + "\n" +
                 fs::path(files[1]).begin()->string() + "\n",
             older},
            {"empty", "", unrecorded + "its " + marker + " is empty" + emptyIt},
            {"damaged", "\x7f\x01garbage\nname library\n", unrecorded + "its " + marker + " is not a record vindlebarr " +
                                                              command + " can read" + emptyIt},
            {"the other command's", "vindlebarr " + std::string(command == "app" ? "share" : "app") + " output folder",
             unrecorded + "its " + marker + " is not a record vindlebarr " + command + " can read" + emptyIt},
            {"too large to be a record", "@67200000", unrecorded + "its " + marker + " is not a record vindlebarr " +
                                                          command + " can read" + emptyIt},
        };
        for (const auto& m : markers) {
            SCOPED_TRACE(command + ": " + m.what);
            fs::remove(dir.file(out + "/" + marker));
            std::ofstream(dir.file(out + "/" + marker)) << (m.text.starts_with("@") ? "" : m.text);
            if (m.text.starts_with("@")) fs::resize_file(dir.file(out + "/" + marker), std::stoull(m.text.substr(1)));
            expectRefused(command == "app" ? app(out) : share(out), m.message);
        }
        // Without a marker nothing records anything.
        fs::remove(dir.file(out + "/" + marker));
        expectRefused(command == "app" ? app(out) : share(out),
                      unrecorded + "the folder has no " + marker + " (choose another output folder)");
    }
    // Such a marker alone shows nothing of anything: the folder is as good as empty, and taken.
    fs::remove_all(dir.file("old-share/01-sign-in-page.png"));
    fs::remove_all(dir.file("old-share/sandbox"));
    std::ofstream(dir.file("old-share/.vindlebarr-share")) << "";
    const vbtest::RunResult r = run(share("old-share"));
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(namesIn(dir.file("old-share")), std::vector<std::string>({".vindlebarr-share", "01-compose-sheet.png", "sandbox"}));
}

// Killed at any moment (making the folder, clearing it, writing a screen), a run leaves a folder whose marker
// lists everything in it, so the next run takes it and leaves nothing of the killed one's.
TEST_F(OutputFolders, ARunKilledAtAnyMomentLeavesAFolderTheNextRunTakes) {
    for (const int ms : {0, 5, 15, 30, 60, 100, 150}) {
        SCOPED_TRACE(std::to_string(ms) + " ms");
        const pid_t pid = vbtest::startVindlebarr(share("S", ms % 2 ? "flickr" : "facebook"), dir.path());
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        const vbtest::RunResult r = run(share("S"));
        ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(namesIn(dir.file("S")), std::vector<std::string>({".vindlebarr-share", "01-compose-sheet.png", "sandbox"}));
    }
    const pid_t pid = vbtest::startVindlebarr(app("A"), dir.path());
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    const vbtest::RunResult r = run(app("A"));
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("album \"Corvantine VB Saved Sessions\": 5 photos"), std::string::npos) << r.out;
}

// Beneath the names a run listed, only what it recorded as its own goes: a person's file or folder at any depth,
// a link, or a file put in place of one the run wrote is named, kept, and the folder refused; the folder as the
// run left it is taken again.
TEST_F(OutputFolders, APersonsEntryBeneathTheListedNamesIsRefusedAtAnyDepth) {
    ASSERT_EQ(run(app("A")).exitCode, 0);
    ASSERT_EQ(run(share("S")).exitCode, 0);
    const struct {
        bool app;
        std::string made;   // what the person adds: a file, or a link where it ends in "@"
        std::string named;  // the first entry the refusal names
    } cases[] = {
        {true, "library/photo.jpg", "library/photo.jpg"},
        {true, "screens/photo.jpg", "screens/photo.jpg"},
        {false, "sandbox/Library/Caches/mine/2019/photo.jpg", "sandbox/Library/Caches/mine"},
        {false, "sandbox/Library/pictures@", "sandbox/Library/pictures"},
        {false, "sandbox/Library/Preferences/mine.plist", "sandbox/Library/Preferences/mine.plist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.made);
        const std::string out = c.app ? "A" : "S";
        const std::string path = dir.file(out + "/" + c.made);
        if (c.made.ends_with("@")) {
            fs::create_directory_symlink("../..", path.substr(0, path.size() - 1));
        } else {
            fs::create_directories(fs::path(path).parent_path());
            std::ofstream(path) << "a person's";
        }
        expectRefused(c.app ? app(out) : share(out), "refusing to use " + out + " for the output: it holds " + c.named +
                                                         ", which vindlebarr " + (c.app ? "app" : "share") +
                                                         " did not record as its own (choose another output folder)");
        fs::remove_all(dir.file(out + "/" + c.named));
    }
    // The same name, another file.
    fs::remove(dir.file("S/sandbox/Library/Keychains/keychain.plist"));
    std::ofstream(dir.file("S/sandbox/Library/Keychains/keychain.plist")) << "a person's";
    expectRefused(share("S"), "it holds sandbox/Library/Keychains/keychain.plist, which vindlebarr share did not record as its own");
    fs::remove(dir.file("S/sandbox/Library/Keychains/keychain.plist"));
    EXPECT_EQ(run(share("S")).exitCode, 0);

    // A person's older file moved in while a run goes is not the run's (a link keeps the photo's birth time).
    fs::remove_all(dir.file("S"));
    const pid_t pid = vbtest::startVindlebarr(share("S", "flickr"), dir.path());
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(appears(dir.file("S/sandbox/Library")));
    const bool linked = ::link(photo.c_str(), dir.file("S/sandbox/Library/moved-in.jpg").c_str()) == 0;
    const int error = errno;
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!linked) GTEST_SKIP() << "cannot link the test photo into the test's folder: " << std::strerror(error);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    expectRefused(share("S"), "it holds sandbox/Library/moved-in.jpg, which vindlebarr share did not record as its own");
}

// An output a run wrote that a person renamed, moved or linked to another name is the person's: the folder is
// refused in one line naming it, and every name stays.
TEST_F(OutputFolders, AnOutputARenamedOrLinkedIsThePersons) {
    const struct {
        std::string from, to;
        bool link;
    } cases[] = {
        {"01-compose-sheet.png", "favourite.png", false},
        {"01-compose-sheet.png", "keep-sheet.png", true},
        {"01-compose-sheet.png", "sandbox/kept.png", false},
        {"sandbox/Library/Keychains/keychain.lock", "sandbox/Library/Keychains/mine.lock", true},
        {"sandbox/Library", "sandbox/Kept", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from + (c.link ? " linked as " : " moved to ") + c.to);
        fs::remove_all(dir.file("S"));
        ASSERT_EQ(run(share("S")).exitCode, 0);
        if (!fs::exists(dir.file("S/" + c.from))) {
            ADD_FAILURE() << "the share wrote no " << c.from << ": " << ::testing::PrintToString(namesIn(dir.file("S")));
            continue;
        }
        if (c.link) fs::create_hard_link(dir.file("S/" + c.from), dir.file("S/" + c.to));
        else fs::rename(dir.file("S/" + c.from), dir.file("S/" + c.to));
        expectRefused(share("S"), "refusing to use S for the output: it holds " + c.to +
                                      ", which vindlebarr share did not record as its own (choose another output folder)");
    }

    // As a person would keep an app's screen and its sheet.
    ASSERT_EQ(run(app("A")).exitCode, 0);
    std::string screen;
    for (const std::string& name : namesIn(dir.file("A/screens")))
        if (name.starts_with("05-")) screen = name;
    ASSERT_FALSE(screen.empty()) << "no fifth screen";
    fs::rename(dir.file("A/screens/" + screen), dir.file("A/favourite.png"));
    fs::create_hard_link(dir.file("A/contact-sheet.png"), dir.file("A/keep-sheet.png"));
    expectRefused(app("A"), "it holds favourite.png, which vindlebarr app did not record as its own");
    fs::remove(dir.file("A/favourite.png"));
    expectRefused(app("A"), "it holds keep-sheet.png, which vindlebarr app did not record as its own");
}

// While a run holds a folder, a run into a folder beneath it or above it is refused at once in one line, whichever
// command either is and whichever started first, and nothing is written or removed; a run beside it goes on.
TEST_F(OutputFolders, ARunBeneathOrAboveAFolderInUseIsRefused) {
    const auto bracket = vb::test::testdata("brackets/OldHouse/OldHouse1.jpg");
    const auto radiance = vb::test::testdata("radiance/OldHouse.hdr");
    if (!bracket || !radiance) VB_SKIP_WITHOUT_TESTDATA();
    const std::string shots = fs::path(*bracket).parent_path().string();
    const std::vector<std::string> merge = {"merge", shots + "/OldHouse1.jpg", shots + "/OldHouse2.jpg",
                                            shots + "/OldHouse3.jpg", "--ev", "-1,0,1", "--quiet", "-o"};
    auto with = [](std::vector<std::string> args, const std::vector<std::string>& more) {
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    // Every command into `out`: the folder runs, and a picture of one preset below it.
    auto every = [&](const std::string& out) {
        return std::vector<std::vector<std::string>>{with(merge, {out}), {"tonemap", *radiance, "-o", out},
                                                     {"--size", "64", "-o", out, "--quiet"}, share(out), app(out),
                                                     with(merge, {out + "/p.jpg", "--preset", "Natural"})};
    };

    // The outer folder held: by app (as the person's merge into its library found it), then by a folder merge;
    // beneath it a folder that is there, and one to be made.
    const struct {
        std::vector<std::string> holder;
        std::vector<std::vector<std::string>> inner;
    } outer[] = {
        {app("E"), every("E/library/my-merge")},
        {app("E"), {with(merge, {"E/new/deeper"}), with(merge, {"E/new/deeper/p.jpg", "--preset", "Natural"})}},
        {with(merge, {"E"}), {app("E/sub"), with(merge, {"E/sub/p.jpg", "--preset", "Natural"})}},
    };
    for (const auto& o : outer) {
        SCOPED_TRACE("held by " + o.holder[0]);
        fs::remove_all(dir.file("E"));
        StoppedRun held(o.holder, dir.path(), dir.file("E"));
        ASSERT_GT(held.pid, 0) << "the run never held its folder";
        for (const auto& args : o.inner) {
            SCOPED_TRACE(::testing::PrintToString(args));
            expectRefused(args, "the folder E is in use by another vindlebarr run");
        }
        EXPECT_EQ(held.finish(), 0);
        if (o.holder[0] == "app") {
            EXPECT_EQ(run(app("E")).exitCode, 0) << "the folder is not the app's own again";
        }
    }

    // A folder beneath held: by a folder merge (into the app's own listed folder), by a picture's write.
    ASSERT_EQ(run(app("K")).exitCode, 0);
    const struct {
        std::vector<std::string> args;
        std::string held;
    } holders[] = {{with(merge, {"K/library"}), "K/library"}, {with(merge, {"K/x/p.jpg", "--preset", "Natural"}), "K/x"}};
    for (const auto& holder : holders) {
        SCOPED_TRACE("beneath held by " + holder.args.back());
        StoppedRun held(holder.args, dir.path(), dir.file(holder.held));
        ASSERT_GT(held.pid, 0) << "the run never held its folder";
        auto folderRuns = every("K");
        folderRuns.pop_back();  // a picture beside the held folder is no run into it
        for (const auto& args : folderRuns) {
            SCOPED_TRACE(args[0]);
            expectRefused(args, "refusing to use K for the output: it is in use by another vindlebarr run");
        }
        // Beside it, a folder of its own and a picture are written.
        EXPECT_EQ(run(with(merge, {"K2", "--size", "64"})).exitCode, 0);
        EXPECT_EQ(run(with(merge, {"K/p.jpg", "--preset", "Natural", "--size", "64"})).exitCode, 0);
        fs::remove(dir.file("K/p.jpg"));
        EXPECT_EQ(held.finish(), 0);
    }
    EXPECT_TRUE(fs::exists(dir.file("K/library/natural.jpg")) && fs::exists(dir.file("K/x/p.jpg")));
}

// A mount anywhere in the folder, a bind mount from the same file system included, is never entered: the folder
// is refused before anything in it goes, and what the mount shows is kept. Unmounted, the folder is taken.
TEST_F(OutputFolders, AMountInTheFolderIsNeverEntered) {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting needs root";
    ASSERT_EQ(run(share("S")).exitCode, 0);
    fs::create_directories(dir.file("pictures/2019"));
    std::ofstream(dir.file("pictures/2019/beach.jpg")) << "a person's";
    std::ofstream(dir.file("photo.jpg")) << "a person's";
    const struct {
        const char* from;
        const char* onto;
    } cases[] = {{"pictures", "sandbox"}, {"pictures", "sandbox/Library/Preferences"}, {"photo.jpg", "01-compose-sheet.png"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.onto);
        const BindMount mounted(dir.file(c.from), dir.file(std::string("S/") + c.onto));
        if (mounted.error != 0) GTEST_SKIP() << "cannot bind-mount here: " << std::strerror(mounted.error);
        expectRefused(share("S"), std::string("vindlebarr: refusing to use S for the output: another file system is "
                                              "mounted on ") + c.onto + " in it (choose another output folder)");
    }
    EXPECT_EQ(run(share("S")).exitCode, 0);
}

// A run stopped by a signal, SIGKILL included, has its keeper record what it wrote, and the next run takes the
// folder. Where the keeper is killed with it, what the run made since its last record stays unproven: the folder
// is refused in one line that says so, and nothing in it goes.
TEST_F(OutputFolders, AStoppedRunsFolderIsTakenOnlyWhenItsRecordIsWhole) {
    const struct {
        bool app;
        int signal;
        bool keeperToo;
        const char* made;  // waited for before the signal
    } cases[] = {
        {false, SIGTERM, false, "S/sandbox/Library"},
        {false, SIGINT, false, "S/sandbox/Library"},
        {false, SIGKILL, false, "S/sandbox/Library"},
        {true, SIGKILL, true, "A/platform.log"},  // made after the run's last record
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.keeperToo ? " with its keeper" : ""));
        const std::vector<std::string> args = c.app ? app("A") : share("S", "flickr");
        const pid_t pid = vbtest::startVindlebarr(args, dir.path());
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(appears(dir.file(c.made)));
        const std::vector<pid_t> keepers = childrenOf(pid);
        if (c.keeperToo) {
            ASSERT_EQ(keepers.size(), 1u) << "the run's keeper is not among its children";
            ::kill(keepers[0], SIGKILL);
        }
        ::kill(pid, c.signal);
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (WIFEXITED(status)) continue;  // it ended before the signal came
        if (c.keeperToo) {
            expectRefused(args, "refusing to use A for the output: it holds platform.log, which vindlebarr app did not "
                                "record as its own: its last run here was stopped before it could record what it "
                                "wrote (choose another output folder, or empty this one)");
        } else {
            const vbtest::RunResult r = run(args);
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(namesIn(dir.file("S")), std::vector<std::string>({".vindlebarr-share", "01-sign-in-page.png", "sandbox"}));
        }
    }
}

// A marker read back: a line cut short by the run's death is ignored and the keeper's lines after it count; an
// entry is the run's only at the path it was recorded at; another command's marker, an empty one or an older
// format records nothing.
TEST(FolderRecord, ReadsBackWhatARunRecorded) {
    using cli::FolderRecord;
    using cli::Identity;
    const Identity born{'f', 8, 1, 42, true, 1700000000, 5}, unborn{'d', 8, 1, 43, false, 0, 0};
    const std::string text = FolderRecord::header("app") + cli::nameLine("library") +
                             cli::madeLine("library/a\nb\\c.jpg", born) + "made f 8:1 44 17" + "\n" +
                             cli::madeLine("library", unborn) + cli::kEndedLine;
    const FolderRecord record = FolderRecord::parse(text, "app");
    EXPECT_EQ(record.format, FolderRecord::Format::recorded);
    EXPECT_TRUE(record.ended);
    EXPECT_EQ(record.names, std::set<std::string>({"library"}));
    Identity reborn = born, cut = born;
    reborn.bornNsec = 6;
    cut.ino = 44;
    const struct {
        const char* path;
        Identity id;
        bool proven;
    } cases[] = {
        {"library/a\nb\\c.jpg", born, true}, {"moved.jpg", born, false}, {"library", unborn, true},
        {"elsewhere", unborn, false},        {"library/a", reborn, false}, {"library/x", cut, false},
    };
    for (const auto& c : cases) EXPECT_EQ(record.proves(c.path, c.id), c.proven) << c.path;

    EXPECT_EQ(FolderRecord::parse(text, "share").format, FolderRecord::Format::unreadable);
    EXPECT_EQ(FolderRecord::parse("", "app").format, FolderRecord::Format::empty);
    EXPECT_EQ(FolderRecord::parse(text.substr(0, text.size() / 2) + "\n", "app").ended, false);
    const FolderRecord older = FolderRecord::parse(
        "vindlebarr app wrote the entries named below into this folder; its next run removes them and refuses the "
        "folder if it finds anything else.\nlibrary\nscreens\n",
        "app");
    EXPECT_EQ(older.format, FolderRecord::Format::older);
    EXPECT_FALSE(older.proves("library", unborn));
}

// While a run holds a folder, every other run into it is refused at once, however it names the folder, before
// anything in it is removed or written; released, the folder is taken again.
TEST_F(OutputFolders, ASecondRunIntoAFolderInUseIsRefused) {
    const auto bracket = vb::test::testdata("brackets/OldHouse/OldHouse1.jpg");
    const auto radiance = vb::test::testdata("radiance/OldHouse.hdr");
    if (!bracket || !radiance) VB_SKIP_WITHOUT_TESTDATA();
    const std::string shots = fs::path(*bracket).parent_path().string();
    ASSERT_EQ(run(share("S")).exitCode, 0);
    fs::create_directories(dir.file("M"));
    std::ofstream(dir.file("M/natural.jpg")) << "an earlier merge's";
    fs::create_directory_symlink("S", dir.file("S-link"));

    auto hold = [&](const std::string& folder) {
        const int fd = ::open(dir.file(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        return fd;
    };
    const int s = hold("S"), m = hold("M");
    const std::vector<std::string> merge = {"merge", shots + "/OldHouse1.jpg", shots + "/OldHouse2.jpg",
                                            shots + "/OldHouse3.jpg", "--ev", "-1,0,1", "--size", "64", "-o"};
    auto with = [](std::vector<std::string> args, std::vector<std::string> more) {
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    const struct {
        std::vector<std::string> args;
        std::string folder;
    } cases[] = {
        {share("S"), "S"},
        {share("S-link/", "flickr"), "S-link/"},
        {app("nothere/../S"), "nothere/../S"},
        {with(merge, {"M"}), "M"},
        {with(merge, {"M/", "--quiet"}), "M/"},
        {{"tonemap", *radiance, "-o", "M"}, "M"},
        {{"--size", "320", "-o", "./M"}, "./M"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " -o " + c.folder);
        expectRefused(c.args, "refusing to use " + c.folder + " for the output: it is in use by another vindlebarr run");
    }
    ::close(s);
    ::close(m);
    EXPECT_EQ(run(share("S-link")).exitCode, 0);
    EXPECT_EQ(run(with(merge, {"M", "--quiet", "--no-align"})).exitCode, 0);
}

}  // namespace
