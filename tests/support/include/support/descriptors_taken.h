// Takes every descriptor the process may still open, so that the next open, socket or accept fails with
// EMFILE as under a small `ulimit -n`; gives them back on leaving. The soft limit is lowered first, so that
// only a few dozen are taken.
//
//   vb::test::DescriptorsTaken taken(1);                  // all but one
//   if (!taken.exhausted()) GTEST_SKIP() << taken.whyNot();
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace vb::test {

// The sanitizers' runtime needs descriptors of its own (the undefined-behaviour checks of a virtual call write
// through a pipe): with none left it reports faults that are not there.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VB_TEST_DESCRIPTORS_NEEDED_BY_SANITIZERS 1
#endif
#endif

class DescriptorsTaken {
public:
    explicit DescriptorsTaken(int leaveFree = 0) {
#ifdef VB_TEST_DESCRIPTORS_NEEDED_BY_SANITIZERS
        why_ = "the sanitizers' runtime needs descriptors of its own";
        return;
#endif
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        const int spare = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (spare < 0) return;
        struct rlimit low = saved_;
        low.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, rlim_t(spare) + 64);
        ::setrlimit(RLIMIT_NOFILE, &low);
        taken_.push_back(spare);
        for (int fd; (fd = ::fcntl(spare, F_DUPFD_CLOEXEC, 0)) >= 0;) taken_.push_back(fd);
        exhausted_ = errno == EMFILE;
        for (; leaveFree > 0 && taken_.size() > 1; --leaveFree) {
            ::close(taken_.back());
            taken_.pop_back();
        }
    }
    ~DescriptorsTaken() {
        for (int fd : taken_) ::close(fd);
        if (!taken_.empty()) ::setrlimit(RLIMIT_NOFILE, &saved_);
    }
    DescriptorsTaken(const DescriptorsTaken&) = delete;
    DescriptorsTaken& operator=(const DescriptorsTaken&) = delete;
    bool exhausted() const { return exhausted_; }
    const char* whyNot() const { return why_; }

private:
    struct rlimit saved_ {};
    std::vector<int> taken_;
    bool exhausted_ = false;
    const char* why_ = "the descriptors could not be used up";
};

}  // namespace vb::test
