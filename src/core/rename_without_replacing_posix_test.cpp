#include "core/rename_without_replacing_posix.h"

#include <gtest/gtest.h>

#include <string>

namespace extchanger {
namespace {

// Lines as /proc/self/mountinfo gives them: GNOME Files' share through gvfs, an sshfs mount,
// a mount with optional fields, and the local disk.
constexpr char kMountInfo[] =
    "22 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
    "48 22 0:44 / /run/user/1000/gvfs rw,nosuid,nodev,relatime shared:26 - fuse.gvfsd-fuse "
    "gvfsd-fuse rw,user_id=1000,group_id=1000\n"
    "51 22 0:47 / /mnt/ssh rw,nosuid,nodev,relatime - fuse.sshfs user@host:/ rw,user_id=0\n"
    "60 22 0:52 / /mnt/rclone rw,relatime shared:30 master:2 - fuse.rclone remote: rw\n";

// gvfs alone keeps the flag by looking first; an unknown device is no such mount.
TEST(EmulatesNoReplaceByALookTest, OnlyGvfsMounts) {
  const struct {
    unsigned int major, minor;
    bool expected;
  } cases[] = {
      {0, 44, true}, {0, 47, false}, {0, 52, false}, {254, 0, false}, {0, 4, false}, {4, 4, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EmulatesNoReplaceByALook(kMountInfo, c.major, c.minor), c.expected)
        << c.major << ":" << c.minor;
  }
  EXPECT_FALSE(EmulatesNoReplaceByALook("", 0, 44));
  EXPECT_FALSE(EmulatesNoReplaceByALook("48 22 0:44 / /run/user/1000/gvfs rw", 0, 44));
}

// Renames made side by side each learn with a copy of a file system's refusals: whatever one
// of them learnt, the refusal or that the file system was asked, reaches the folder's, or every
// later rename pays for it again.
TEST(RenameRefusalsTest, LearnKeepsWhatEitherSideKnows) {
  RenameRefusals flag;
  flag.no_replace_flag = true;
  RenameRefusals links;
  links.hard_links = true;
  RenameRefusals asked;
  asked.asked = true;
  for (const RenameRefusals& learnt : {flag, links, asked}) {
    RenameRefusals known;
    known.Learn(learnt);
    EXPECT_EQ(known.no_replace_flag, learnt.no_replace_flag);
    EXPECT_EQ(known.hard_links, learnt.hard_links);
    EXPECT_EQ(known.asked, learnt.asked);
    known.Learn(RenameRefusals{});
    EXPECT_EQ(known.no_replace_flag, learnt.no_replace_flag) << "nothing is forgotten";
    EXPECT_EQ(known.hard_links, learnt.hard_links);
    EXPECT_EQ(known.asked, learnt.asked);
  }
}

}  // namespace
}  // namespace extchanger
