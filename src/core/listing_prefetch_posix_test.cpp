#include "core/listing_prefetch_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testing/temp_dir.h"

namespace extchanger {
namespace {

using testing::TempDir;
using Listing = ListingPrefetch::Listing;

// The names in getdents64 records.
std::set<std::string> NamesIn(const std::vector<char>& records) {
  std::set<std::string> names;
  for (std::size_t at = 0; at < records.size();) {
    const auto* record = reinterpret_cast<const dirent64*>(records.data() + at);
    at += record->d_reclen;
    names.insert(record->d_name);
  }
  return names;
}

std::set<std::string> NamesOnDisk(const std::filesystem::path& folder) {
  std::set<std::string> names{".", ".."};
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

UniqueFd OpenFolder(const std::filesystem::path& folder) {
  return UniqueFd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

struct ReadCase {
  const char* name;
  // Read ahead whole; otherwise left to the walk, which opens it itself.
  bool read;
};

// What is read ahead is what the walk would have listed, under the identity its loop check
// compares; a link is never followed, not even one that leads back up.
TEST(ReadWholeListingTest, ReadsFoldersOnlyAndWholeWithTheirIdentity) {
  const TempDir dir;
  dir.WriteFile("sub/x");
  dir.WriteFile("sub/y");
  // More records than one read takes.
  for (int i = 0; i < 2000; ++i) dir.WriteFile("big/" + std::string(40, 'n') + std::to_string(i));
  dir.WriteFile("file");
  ASSERT_EQ(symlink("sub", (dir / "to-sub").c_str()), 0);
  ASSERT_EQ(symlink("..", (dir / "up").c_str()), 0);
  const UniqueFd parent = OpenFolder(dir.path());
  ASSERT_TRUE(parent.valid());

  for (const ReadCase& test :
       {ReadCase{"sub", true}, ReadCase{"big", true}, ReadCase{"to-sub", false},
        ReadCase{"up", false}, ReadCase{"file", false}, ReadCase{"gone", false}}) {
    SCOPED_TRACE(test.name);
    const std::unique_ptr<Listing> listing = ReadWholeListing(parent.get(), test.name);
    ASSERT_EQ(listing != nullptr, test.read);
    if (!test.read) continue;
    struct stat info {};
    ASSERT_EQ(lstat((dir / test.name).c_str(), &info), 0);
    EXPECT_EQ(listing->info.st_dev, info.st_dev);
    EXPECT_EQ(listing->info.st_ino, info.st_ino);
    EXPECT_EQ(NamesIn(listing->records), NamesOnDisk(dir.path() / test.name));
  }
}

// The walk's key for the folder whose children are read ahead.
constexpr int kParent = 0;

// A read ahead that is under way when the walk enters its folder is waited for and handed
// over whole.
TEST(ListingPrefetchTest, TakingAReadUnderWayWaitsForIt) {
  std::atomic<bool> begun = false;
  std::atomic<bool> answered = false;
  ListingPrefetch prefetch([&](int, const std::string&) {
    begun = true;
    begun.notify_all();
    answered.wait(false);
    auto listing = std::make_unique<Listing>();
    listing->records = {'r'};
    return listing;
  });
  const TempDir dir;
  const UniqueFd parent = OpenFolder(dir.path());
  prefetch.ReadAhead(&kParent, parent.get(), {"slow"});
  begun.wait(false);
  std::thread answer([&] {
    answered = true;
    answered.notify_all();
  });
  const std::unique_ptr<Listing> listing = prefetch.Take(&kParent, "slow");
  answer.join();
  ASSERT_NE(listing, nullptr);
  EXPECT_EQ(listing->records, std::vector<char>{'r'});
}

// Reads ahead the child "grows" of kParent, whose read throws as memory runs out, and waits
// until that read has begun: taken before, it would be left to the walk.
class ReadThatThrowsTest : public ::testing::Test {
 protected:
  ReadThatThrowsTest() {
    prefetch_.ReadAhead(&kParent, parent_.get(), {"grows"});
    begun_.wait(false);
  }

  std::atomic<int> reads_ = 0;
  std::atomic<bool> begun_ = false;
  const TempDir dir_;
  const UniqueFd parent_ = OpenFolder(dir_.path());
  ListingPrefetch prefetch_{[this](int, const std::string& name) {
    ++reads_;
    if (name == "grows") {
      begun_ = true;
      begun_.notify_all();
      throw std::bad_alloc();
    }
    return std::make_unique<Listing>();
  }};
};

// Memory that runs out as a listing grows on a thread reaches the walk as the exception it
// was, where the walk would have read that folder itself, and never ends the program on the
// thread. The walk then reads every later folder itself.
TEST_F(ReadThatThrowsTest, ThrowsWhereTheWalkTakesItsListingAndNoReadBeginsAfter) {
  EXPECT_THROW(prefetch_.Take(&kParent, "grows"), std::bad_alloc);

  prefetch_.ReadAhead(&kParent, parent_.get(), {"next", "after"});
  EXPECT_EQ(prefetch_.Take(&kParent, "next"), nullptr);
  EXPECT_EQ(prefetch_.Take(&kParent, "after"), nullptr);
  EXPECT_EQ(reads_.load(), 1);
}

// A folder the walk never enters costs it nothing, whether its read had ended or not.
TEST_F(ReadThatThrowsTest, InAFolderGivenUpItIsNeverThrown) {
  EXPECT_NO_THROW(prefetch_.Forget(&kParent));

  prefetch_.ReadAhead(&kParent, parent_.get(), {"next"});
  EXPECT_NO_THROW(prefetch_.Take(&kParent, "next"));
}

// The walk may end while the share has not yet answered the reads under way: the read-ahead
// then ends once they are answered, with a close still waiting for the threads.
TEST(ListingPrefetchTest, DestroyedWhileReadsAreUnderWayItEndsWithThem) {
  std::atomic<int> begun = 0;
  std::atomic<int> ended = 0;
  std::atomic<bool> answered = false;
  auto prefetch = std::make_unique<ListingPrefetch>([&](int, const std::string&) {
    ++begun;
    begun.notify_all();
    answered.wait(false);
    ++ended;
    return std::make_unique<Listing>();
  });
  const TempDir dir;
  const UniqueFd parent = OpenFolder(dir.path());
  std::vector<std::string> names;
  for (int i = 0; i < 200; ++i) names.push_back("f" + std::to_string(i));
  prefetch->ReadAhead(&kParent, parent.get(), names);
  prefetch->CloseLater(OpenFolder(dir.path()));
  begun.wait(0);
  // The answers come while the read-ahead is being destroyed, or, on a slow machine, just
  // before: either way it must end.
  std::thread answer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    answered = true;
    answered.notify_all();
  });
  prefetch.reset();
  answer.join();
  EXPECT_EQ(ended.load(), begun.load());
}

}  // namespace
}  // namespace extchanger
