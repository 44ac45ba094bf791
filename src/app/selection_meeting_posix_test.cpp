/*
 * Each start is played by a call to MeetOtherStarts on a fresh private folder, mostly within one
 * process: the first call returns a gatherer that answers on its own thread, so later calls from
 * the test's thread can wait for their answer. The tests then check the outcome, the reason given
 * for running alone, and the paths that Gather and Later return. One test forks, since only a
 * separate process can be killed while gathering. The last two check the byte format without a
 * socket.
 */
#include "app/selection_meeting_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace extchanger {
namespace {

using Clock = std::chrono::steady_clock;
using Outcome = SelectionMeeting::Outcome;
using namespace std::string_literals;

// A runtime folder of the test's own, private as the system makes the user's, under a short
// name: a socket's whole path must fit in 108 bytes.
class SelectionMeetingTest : public ::testing::Test {
 protected:
  // mkdtemp fills in the X's in place and makes the folder with mode 0700. The name has 26
  // characters, so the socket's path has 47 and the lock's 52. If it fails, folder_ stays empty
  // and starts run alone.
  SelectionMeetingTest() {
    char name[] = "/tmp/extchanger-run-XXXXXX";
    if (mkdtemp(name) != nullptr) folder_ = name;
  }
  // The error_code overload keeps a failed removal from throwing out of a destructor. Gatherers
  // are locals of the test bodies, so they have ended by now.
  ~SelectionMeetingTest() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  SelectionMeeting Meet(const SelectionPart& part, const std::string& folder) const {
    return MeetOtherStarts(folder, part, Clock::now());
  }
  SelectionMeeting Meet(const SelectionPart& part) const { return Meet(part, folder_); }

  // Makes a socket at `name` in the folder that nobody listens on, as a start killed while it
  // gathered leaves it.
  void LeaveSocket(const std::string& name) const {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    // Zeroed because string::copy writes no NUL: with at most size - 1 characters copied, the last
    // byte still ends the path.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    (folder_ + "/" + name).copy(address.sun_path, sizeof address.sun_path - 1);
    // bind alone creates the socket's file; without listen, a connection to it is refused.
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // Closing the descriptor does not remove the file, which is what leaves the socket stale.
    close(fd);
  }

  std::string folder_;
};

// Pair and display keep their defaults, so parts made here match one another and differ in their
// paths alone.
SelectionPart Part(PathList paths) { return {.paths = std::move(paths)}; }

// Each Meet returns only once its outcome is known, so the calls arrive one after another and the
// expected order is fixed: the gatherer's own paths, then the second start's, then the third's.
TEST_F(SelectionMeetingTest, TheFirstStartGathersWhatTheOthersHandOver) {
  SelectionMeeting first = Meet(Part({"/home/u/photos", "/home/u/b.img"}));
  ASSERT_EQ(first.outcome, Outcome::kGathering) << first.why_alone;
  SelectionMeeting second = Meet(Part({"/home/u/a.img"}));
  EXPECT_EQ(second.outcome, Outcome::kHandedOver) << second.why_alone;
  SelectionMeeting third = Meet(Part({"/home/u/scans", "/home/u/c.img"}));
  EXPECT_EQ(third.outcome, Outcome::kHandedOver) << third.why_alone;
  EXPECT_EQ(first.gatherer->Gather(), (PathList{"/home/u/photos", "/home/u/b.img", "/home/u/a.img",
                                                "/home/u/scans", "/home/u/c.img"}));
}

TEST_F(SelectionMeetingTest, AGatheredPathIsWholeFromTheRoot) {
  SelectionMeeting first = Meet(Part({"/home/u/a.img"}));
  ASSERT_EQ(first.outcome, Outcome::kGathering) << first.why_alone;
  EXPECT_EQ(Meet(Part({"photos/b.img", ""})).outcome, Outcome::kHandedOver);
  // The starts share this process's working folder, so the path expected for "photos/b.img" can be
  // worked out here.
  const std::string working_folder = std::filesystem::current_path().string();
  // An empty path names nothing from any folder: it stays so, to be reported as missing.
  EXPECT_EQ(first.gatherer->Gather(),
            (PathList{"/home/u/a.img", working_folder + "/photos/b.img", ""}));
}

TEST_F(SelectionMeetingTest, TheGatheringWaitsAMomentFromItsStart) {
  const Clock::time_point started = Clock::now();
  SelectionMeeting first = MeetOtherStarts(folder_, Part({"/a"}), started);
  ASSERT_EQ(first.outcome, Outcome::kGathering) << first.why_alone;
  first.gatherer->Gather();
  // The wait counts from `started`, not from the call to Gather. Only the lower bound is checked,
  // as a busy machine may take longer.
  EXPECT_GE(Clock::now() - started, std::chrono::milliseconds(300));
}

TEST_F(SelectionMeetingTest, AStartWithAnotherPairOrDisplayRunsByItself) {
  SelectionPart own{.input = "img", .output = "dcm", .display = ":0", .paths = {"/a"}};
  SelectionMeeting first = Meet(own);
  ASSERT_EQ(first.outcome, Outcome::kGathering) << first.why_alone;

  struct PairCase {
    const char* name;
    SelectionPart part;
    Outcome expected;
  };
  // The cases meet one live gatherer in turn and differ from `own` in one respect each. An unset
  // pair does not match a given one, whatever the stored pair holds.
  const PairCase cases[] = {
      {"the same pair and display",
       {.input = "img", .output = "dcm", .display = ":0", .paths = {"/b"}},
       Outcome::kHandedOver},
      {"the stored pair", {.display = ":0", .paths = {"/c"}}, Outcome::kAlone},
      {"another output",
       {.input = "img", .output = "tif", .display = ":0", .paths = {"/d"}},
       Outcome::kAlone},
      // An empty output removes the extension: a pair of its own.
      {"an empty output",
       {.input = "img", .output = "", .display = ":0", .paths = {"/e"}},
       Outcome::kAlone},
      // Its box would show where its user does not look.
      {"another display",
       {.input = "img", .output = "dcm", .display = ":1", .paths = {"/f"}},
       Outcome::kAlone},
  };
  for (const PairCase& c : cases) {
    SelectionMeeting meeting = Meet(c.part);
    EXPECT_EQ(meeting.outcome, c.expected) << c.name;
    if (c.expected == Outcome::kAlone) {
      EXPECT_EQ(meeting.why_alone, "cannot meet the other starts of the selection in '" + folder_ +
                                       "/extchanger-selection': the start gathering there "
                                       "converts another pair, asks on another display or is "
                                       "another version; this start asks by itself")
          << c.name;
    }
  }
  // Only "/b" joined: a refused part leaves none of its paths behind.
  EXPECT_EQ(first.gatherer->Gather(), (PathList{"/a", "/b"}));
}

TEST_F(SelectionMeetingTest, AStartOfAnotherVersionIsAnsweredAtOnce) {
  SelectionMeeting first = Meet(Part({"/a"}));
  ASSERT_EQ(first.outcome, Outcome::kGathering) << first.why_alone;
  // Talks to the socket directly, because MeetOtherStarts can only send this version's format.
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  (folder_ + "/extchanger-selection").copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // The s suffix keeps the embedded NULs: the string has 26 bytes (22 for the tag, 2 for the path,
  // 2 NULs), where a plain literal would stop at the first NUL.
  const std::string part = "extchanger-selection-2\0/b\0"s;
  ASSERT_EQ(write(fd, part.data(), part.size()), static_cast<ssize_t>(part.size()));
  // Closes the sending side only: the gatherer sees the end of the part, and the answer can still
  // come back.
  shutdown(fd, SHUT_WR);
  // Not taken, rather than no answer, which would keep it trying until its patience ran out.
  char answer = 0;
  EXPECT_EQ(read(fd, &answer, 1), 1);
  EXPECT_EQ(answer, 'n');
  close(fd);
  EXPECT_EQ(first.gatherer->Gather(), PathList{"/a"});
}

TEST_F(SelectionMeetingTest, ASelectionThatComesLaterIsARunOfItsOwn) {
  SelectionMeeting first = Meet(Part({"/a"}));
  ASSERT_EQ(first.outcome, Outcome::kGathering) << first.why_alone;
  EXPECT_EQ(first.gatherer->Gather(), PathList{"/a"});
  // While the selection is asked about.
  EXPECT_EQ(Meet(Part({"/b"})).outcome, Outcome::kHandedOver);
  EXPECT_EQ(Meet(Part({"/c"})).outcome, Outcome::kHandedOver);
  // Parts that came after Gather are returned together, as one further run, without the "/a"
  // already given out.
  EXPECT_EQ(first.gatherer->Later(), (PathList{"/b", "/c"}));
  // This empty answer is also what closes the gatherer, so it has to come before the next start
  // meets.
  EXPECT_EQ(first.gatherer->Later(), PathList{});
  // The gatherer has given the place up: the next start gathers by itself.
  SelectionMeeting next = Meet(Part({"/d"}));
  // `first` is still alive here, so it was Later and not the destructor that gave up the place.
  ASSERT_EQ(next.outcome, Outcome::kGathering) << next.why_alone;
  EXPECT_EQ(next.gatherer->Gather(), PathList{"/d"});
}

TEST_F(SelectionMeetingTest, TheNextStartTakesOverFromAGathererThatEnded) {
  { SelectionMeeting first = Meet(Part({"/a"})); }
  // Leaving the inner block destroyed the gatherer, and its destructor takes the socket's file
  // away.
  EXPECT_FALSE(std::filesystem::exists(folder_ + "/extchanger-selection"));
  SelectionMeeting next = Meet(Part({"/b"}));
  EXPECT_EQ(next.outcome, Outcome::kGathering) << next.why_alone;
}

TEST_F(SelectionMeetingTest, TheNextStartTakesOverFromAGathererThatWasKilled) {
  // The child reports through this pipe once it has met, so the parent neither kills it nor meets
  // before it gathers.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t gatherer = fork();
  ASSERT_GE(gatherer, 0);
  if (gatherer == 0) {
    close(ready[0]);
    SelectionMeeting meeting = Meet(Part({"/a"}));
    const char said = meeting.outcome == Outcome::kGathering ? 'g' : 'x';
    // _exit ends the child without running the test framework's code a second time.
    if (write(ready[1], &said, 1) != 1) _exit(1);
    // Keeps the gatherer alive until the kill; pause returns after a handled signal, hence the
    // loop.
    for (;;) pause();
  }
  // With the parent's copy of the writing end closed, the read below returns 0 instead of blocking
  // if the child ends without a word.
  close(ready[1]);
  char said = 0;
  ASSERT_EQ(read(ready[0], &said, 1), 1);
  close(ready[0]);
  ASSERT_EQ(said, 'g');
  kill(gatherer, SIGKILL);
  // SIGKILL runs no destructors, but the system closes the child's descriptors, the lock's
  // included. Waiting makes sure that has happened before the next start meets.
  waitpid(gatherer, nullptr, 0);
  // Checks the premise: the socket's file has outlived its gatherer.
  ASSERT_TRUE(std::filesystem::is_socket(folder_ + "/extchanger-selection"));

  SelectionMeeting next = Meet(Part({"/b"}));
  ASSERT_EQ(next.outcome, Outcome::kGathering) << next.why_alone;
  EXPECT_EQ(Meet(Part({"/c"})).outcome, Outcome::kHandedOver);
  EXPECT_EQ(next.gatherer->Gather(), (PathList{"/b", "/c"}));
}

// Unlike after a killed gatherer, there is no lock file here either, only the socket.
TEST_F(SelectionMeetingTest, AStaleSocketIsTakenOver) {
  LeaveSocket("extchanger-selection");
  SelectionMeeting next = Meet(Part({"/b"}));
  ASSERT_EQ(next.outcome, Outcome::kGathering) << next.why_alone;
  EXPECT_EQ(Meet(Part({"/c"})).outcome, Outcome::kHandedOver);
  EXPECT_EQ(next.gatherer->Gather(), (PathList{"/b", "/c"}));
}

TEST_F(SelectionMeetingTest, WithoutARuntimeFolderAStartRunsByItselfAndSaysNothing) {
  const SelectionMeeting meeting = Meet(Part({"/a"}), "");
  EXPECT_EQ(meeting.outcome, Outcome::kAlone);
  EXPECT_EQ(meeting.why_alone, "");
}

TEST_F(SelectionMeetingTest, ARuntimeFolderThatIsNotPrivateIsNeverUsed) {
  // `make` sets up the place, and `why` is the part of the message that differs between cases.
  struct FolderCase {
    const char* name;
    void (*make)(const std::string& place);
    std::string why;
  };
  const FolderCase cases[] = {
      {"others may list it",
       [](const std::string& place) {
         mkdir(place.c_str(), 0700);
         chmod(place.c_str(), 0755);  // past the umask
       },
       "other users may open it (mode 0755)"},
      {"its group may enter it",
       [](const std::string& place) {
         mkdir(place.c_str(), 0700);
         // 0710 lets the group enter the folder but not list it; that alone is enough for a
         // refusal.
         chmod(place.c_str(), 0710);
       },
       "other users may open it (mode 0710)"},
      {"a file", [](const std::string& place) { close(creat(place.c_str(), 0600)); },
       "it is not a folder"},
      // Where a link leads is not the folder checked.
      {"a link to a private folder",
       [](const std::string& place) {
         // The target itself is private (0700), so only the link can be the reason for the
         // refusal.
         mkdir((place + ".real").c_str(), 0700);
         symlink((place + ".real").c_str(), place.c_str());
       },
       "it is not a folder"},
      {"missing", [](const std::string&) {}, "No such file or directory"},
  };
  for (const FolderCase& c : cases) {
    const std::string place = folder_ + "/" + c.name;
    c.make(place);
    const SelectionMeeting meeting = Meet(Part({"/a"}), place);
    EXPECT_EQ(meeting.outcome, Outcome::kAlone) << c.name;
    EXPECT_EQ(meeting.why_alone, "cannot meet the other starts of the selection in '" + place +
                                     "': " + c.why + "; this start asks by itself")
        << c.name;
    // A refused folder must stay untouched. exists follows links, so this looks into the link's
    // target too.
    EXPECT_FALSE(std::filesystem::exists(place + "/extchanger-selection")) << c.name;
  }
}

// Only root can give a file to another user.
class OtherUsersSelectionMeetingTest : public SelectionMeetingTest {
 protected:
  void SetUp() override {
    // Skipping in SetUp keeps the test's body from running at all.
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to make files of another user";
  }
  // Both expected messages spell this number out and must change with it.
  static constexpr uid_t kNobody = 65534;
};

TEST_F(OtherUsersSelectionMeetingTest, AFolderOfAnotherUserIsNeverUsed) {
  // The mode stays 0700 and root can open the folder anyway, so only the check of its owner can
  // refuse it.
  ASSERT_EQ(chown(folder_.c_str(), kNobody, kNobody), 0);
  const SelectionMeeting meeting = Meet(Part({"/a"}));
  EXPECT_EQ(meeting.outcome, Outcome::kAlone);
  EXPECT_EQ(meeting.why_alone, "cannot meet the other starts of the selection in '" + folder_ +
                                   "': it belongs to another user (uid 65534); this start asks "
                                   "by itself");
}

TEST_F(OtherUsersSelectionMeetingTest, ASocketOrLockOfAnotherUserIsNeverUsed) {
  struct PlaceCase {
    const char* name;
    bool socket;
  };
  for (const PlaceCase& c :
       {PlaceCase{"extchanger-selection", true}, PlaceCase{"extchanger-selection.lock", false}}) {
    const std::string place = folder_ + "/" + c.name;
    if (c.socket) {
      LeaveSocket(c.name);
    } else {
      close(creat(place.c_str(), 0600));
    }
    ASSERT_EQ(chown(place.c_str(), kNobody, kNobody), 0);
    const SelectionMeeting meeting = Meet(Part({"/a"}));
    EXPECT_EQ(meeting.outcome, Outcome::kAlone) << c.name;
    EXPECT_EQ(meeting.why_alone, "cannot meet the other starts of the selection in '" + place +
                                     "': it belongs to another user (uid 65534); this start "
                                     "asks by itself")
        << c.name;
    // Left as it was: it is not this user's to remove.
    EXPECT_TRUE(std::filesystem::exists(place)) << c.name;
    // Removed so that the next case meets only its own foreign file.
    std::filesystem::remove(place);
  }
}

TEST(SelectionPartTest, EveryPartComesThroughWhole) {
  // These are the values a careless format would confuse: an output of "-" travels as "=-" and an
  // empty one as "=", while unset is "-". Paths may hold newlines, bytes that are not UTF-8, or
  // nothing.
  const SelectionPart parts[] = {
      {},
      {.paths = {"/home/u/a.img"}},
      {.input = "img",
       .output = "",
       .display = ":0",
       .paths = {"/a b/c\nd.img", "/\xff\xfe/x", ""}},
      {.input = "", .output = "-", .display = "wayland-0", .paths = {"=", "-"}},
  };
  for (const SelectionPart& part : parts) {
    EXPECT_EQ(DecodeSelectionPart(EncodeSelectionPart(part)), part);
  }
}

TEST(SelectionPartTest, BytesThatAreNoWholePartAreRefused) {
  struct BytesCase {
    const char* name;
    std::string bytes;
  };
  // "no display" lacks the field altogether; an empty display would still bring its own NUL and be
  // accepted. The last case lacks just the final NUL, so its path may be incomplete.
  const BytesCase cases[] = {
      {"nothing", ""},
      {"another format", "extchanger-selection-2\0-\0-\0:0\0/a\0"s},
      {"no pair", "extchanger-selection-1\0"s},
      {"no output", "extchanger-selection-1\0-\0"s},
      {"no display", "extchanger-selection-1\0-\0-\0"s},
      {"an extension neither unset nor given", "extchanger-selection-1\0img\0-\0:0\0/a\0"s},
      {"cut inside a path", "extchanger-selection-1\0-\0-\0:0\0/a"s},
  };
  for (const BytesCase& c : cases) {
    EXPECT_EQ(DecodeSelectionPart(c.bytes), std::nullopt) << c.name;
  }
}

}  // namespace
}  // namespace extchanger
