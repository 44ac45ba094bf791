#include "testing/unprivileged_posix.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

namespace extchanger::testing {
namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;
// The child's word that it could not become nobody or reach the folder: the test is skipped.
constexpr int kCannotDrop = 77;

void HandToNobody(const std::string& folder) {
  namespace fs = std::filesystem;
  ASSERT_EQ(::lchown(folder.c_str(), kNobody, kNoGroup), 0) << folder;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    ASSERT_EQ(::lchown(entry.path().c_str(), kNobody, kNoGroup), 0) << entry.path();
  }
}

}  // namespace

void RunAsOrdinaryUser(const std::string& folder, const std::function<void()>& body) {
  if (::geteuid() != 0) {
    body();
    return;
  }
  HandToNobody(folder);
  if (::testing::Test::HasFatalFailure()) return;
  // What the child prints must not repeat what this process has still buffered.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNoGroup) != 0 || ::setuid(kNobody) != 0 ||
        ::access(folder.c_str(), R_OK | W_OK | X_OK) != 0) {
      std::_Exit(kCannotDrop);
    }
    // A changed user makes the process undumpable, which hides /proc/self from the sanitizers.
    ::prctl(PR_SET_DUMPABLE, 1);
    body();
    std::fflush(nullptr);
    // No destructors and no leak check of a copy of the parent's heap: the parent goes on.
    std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child as nobody ended by signal " << WTERMSIG(status);
  if (WEXITSTATUS(status) == kCannotDrop) {
    GTEST_SKIP() << "cannot run as nobody here, or nobody cannot reach " << folder;
  }
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the part run as nobody failed: see above";
}

}  // namespace extchanger::testing
