// scripts/install-deps run for real against fake dpkg-query, apt-get and id placed first on PATH: it must wait
// while another package manager holds the dpkg/apt lock (as unattended-upgrades does after boot), say so once,
// give up with one clear line when the lock never frees, and stop at once, showing apt-get's report, on any
// other failure.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>

#include "support/test_paths.h"

namespace {

void writeProgram(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
    chmod(path.c_str(), 0755);
}

int count(const std::string& text, const std::string& word) {
    int n = 0;
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size())) ++n;
    return n;
}

// What the fake apt-get does on each call, one outcome a line; past the last line it repeats the last one.
// The messages are worded as apt words them.
const char* const kFakeAptGet = R"sh(#!/bin/sh
here=$(dirname "$0")
n=$(( $(cat "$here/calls" 2>/dev/null || echo 0) + 1 ))
echo "$n" >"$here/calls"
outcome=$(sed -n "${n}p" "$here/outcomes")
[ -n "$outcome" ] || outcome=$(tail -n 1 "$here/outcomes")
case $outcome in
ok)
  echo "Reading package lists..."
  exit 0 ;;
lock)
  echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (unattended-upgr)" >&2
  echo "N: Be aware that removing the lock file is not a solution and may break your system." >&2
  echo "E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another process using it?" >&2
  exit 100 ;;
lists-lock)
  echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)" >&2
  echo "E: Unable to lock directory /var/lib/apt/lists/" >&2
  exit 100 ;;
denied)
  echo "E: Could not open lock file /var/lib/dpkg/lock-frontend - open (13: Permission denied)" >&2
  echo "E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), are you root?" >&2
  exit 100 ;;
broken)
  echo "The following packages have unmet dependencies:"
  echo " libcairo2-dev : Depends: libglib2.0-dev but it is not going to be installed"
  echo "E: Unable to correct problems, you have held broken packages." >&2
  exit 100 ;;
esac
exit 99
)sh";

struct Outcome {
    int exitCode = -1;
    std::string out, err;
    int aptCalls = 0;
    double seconds = 0;
};

// Runs the script with every package installed or every one missing, apt-get answering `outcomes` in turn.
Outcome runInstallDeps(const vb::test::TempDir& dir, bool missing, const std::string& outcomes, int lockWait) {
    writeProgram(dir.file("id"), "#!/bin/sh\necho 0\n");
    writeProgram(dir.file("dpkg-query"), missing ? "#!/bin/sh\nexit 1\n" : "#!/bin/sh\nprintf 'install ok installed'\n");
    writeProgram(dir.file("apt-get"), kFakeAptGet);
    std::ofstream(dir.file("outcomes")) << outcomes;
    // timeout: a script that never stops waiting fails the test instead of hanging it.
    const std::string cmd = "PATH='" + dir.path() + "':\"$PATH\" INSTALL_DEPS_LOCK_WAIT=" + std::to_string(lockWait) +
                            " INSTALL_DEPS_LOCK_RETRY=1 timeout 60 '" + vb::test::sourceRoot() +
                            "/scripts/install-deps' >'" + dir.file("out") + "' 2>'" + dir.file("err") + "' </dev/null";
    Outcome r;
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(cmd.c_str());
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = vb::test::readText(dir.file("out"));
    r.err = vb::test::readText(dir.file("err"));
    r.aptCalls = std::atoi(vb::test::readText(dir.file("calls")).c_str());
    return r;
}

TEST(InstallDeps, WaitsForAnotherPackageManagersLockAndStopsOnOtherFailures) {
    const struct {
        const char* name;
        bool missing;
        const char* outcomes;  // the fake apt-get's answers: update first, then install
        bool succeeds;
        int aptCalls;
        int waitingLines;
        const char* shown;  // text stderr must hold; "" when stderr must be empty
    } cases[] = {
        {"nothing missing", false, "lock\n", true, 0, 0, ""},
        {"lists lock frees after two tries", true, "lists-lock\nlists-lock\nok\nok\n", true, 4, 1,
         "/var/lib/apt/lists/lock"},
        {"lock held for update and again for install", true, "lock\nok\nlock\nok\n", true, 4, 1,
         "/var/lib/dpkg/lock-frontend"},
        {"not allowed to take the lock", true, "denied\n", false, 1, 0, "are you root?"},
        {"broken packages", true, "ok\nbroken\n", false, 2, 0, "libglib2.0-dev but it is not going"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vb::test::TempDir dir;
        const Outcome r = runInstallDeps(dir, c.missing, c.outcomes, 60);
        EXPECT_EQ(r.exitCode == 0, c.succeeds) << r.exitCode;
        EXPECT_NE(r.exitCode, 124) << "still running after 60 s";
        EXPECT_EQ(r.out, "");  // apt-get's progress never reaches stdout
        EXPECT_EQ(r.aptCalls, c.aptCalls);
        EXPECT_EQ(count(r.err, "waiting up to"), c.waitingLines) << r.err;
        if (*c.shown) EXPECT_NE(r.err.find(c.shown), std::string::npos) << r.err;
        else EXPECT_EQ(r.err, "");
    }
}

TEST(InstallDeps, GivesUpOnAHeldLockWithOneLineNamingIt) {
    vb::test::TempDir dir;
    const Outcome r = runInstallDeps(dir, true, "lock\n", 3);
    ASSERT_NE(r.exitCode, 0);
    ASSERT_NE(r.exitCode, 124) << "still running after 60 s";
    EXPECT_GE(r.seconds, 2.0) << "gave up before INSTALL_DEPS_LOCK_WAIT ran out";
    EXPECT_GE(r.aptCalls, 2) << "gave up without retrying";
    EXPECT_EQ(count(r.err, "waiting up to"), 1) << r.err;
    EXPECT_EQ(r.out, "");
    // The last line alone says what happened, and apt-get's repeated reports are not dumped after it.
    std::string last = r.err.substr(0, r.err.size() - 1);
    last = last.substr(last.rfind('\n') + 1);
    EXPECT_EQ(last.rfind("install-deps: ", 0), 0u) << r.err;
    EXPECT_NE(last.find("/var/lib/dpkg/lock-frontend"), std::string::npos) << r.err;
    EXPECT_EQ(count(r.err, "E: "), 0) << r.err;
}

}  // namespace
