#include "core/rename_without_replacing_posix.h"

#include <gtest/gtest.h>

#include <string_view>

namespace extchanger {
namespace {

// Lines as /proc/self/mountinfo gives them: GNOME Files' share through gvfs, an sshfs mount,
// an rclone mount with optional fields, an SD card through fusefat, and the local disk.
constexpr char kMountInfo[] =
    "22 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
    "48 22 0:44 / /run/user/1000/gvfs rw,nosuid,nodev,relatime shared:26 - fuse.gvfsd-fuse "
    "gvfsd-fuse rw,user_id=1000,group_id=1000\n"
    "51 22 0:47 / /mnt/ssh rw,nosuid,nodev,relatime - fuse.sshfs user@host:/ rw,user_id=0\n"
    "60 22 0:52 / /mnt/rclone rw,relatime shared:30 master:2 - fuse.rclone remote: rw\n"
    "63 22 0:55 / /media/card rw,nosuid,nodev - fuse.fusefat fusefat rw,user_id=0\n";

// gvfs, rclone and fusefat alone are known by their type, each for what its renames cannot be
// trusted with; an unknown device, or a line cut short, is no such mount.
TEST(RefusalsOfMountTest, KnownByTheMountsType) {
  const struct {
    std::string_view mountinfo;
    unsigned int major, minor;
    bool no_replace_flag, hard_links, late_claims, renames_take_the_time;
  } cases[] = {
      {kMountInfo, 0, 44, true, true, false, false},    // gvfs
      {kMountInfo, 0, 52, true, true, true, false},     // rclone
      {kMountInfo, 0, 47, false, false, false, false},  // sshfs
      {kMountInfo, 0, 55, false, false, false, true},   // fusefat
      {kMountInfo, 254, 0, false, false, false, false},
      {kMountInfo, 0, 4, false, false, false, false},
      {kMountInfo, 4, 4, false, false, false, false},
      {"", 0, 44, false, false, false, false},
      {"48 22 0:44 / /run/user/1000/gvfs rw", 0, 44, false, false, false, false},
      {"60 22 0:52 / /mnt/rclone rw,relatime - fuse.rclone", 0, 52, true, true, true, false},
  };
  for (const auto& c : cases) {
    const RenameRefusals refusals = RefusalsOfMount(c.mountinfo, c.major, c.minor);
    EXPECT_EQ(refusals.no_replace_flag, c.no_replace_flag) << c.major << ":" << c.minor;
    EXPECT_EQ(refusals.hard_links, c.hard_links) << c.major << ":" << c.minor;
    EXPECT_EQ(refusals.late_claims, c.late_claims) << c.major << ":" << c.minor;
    EXPECT_EQ(refusals.renames_take_the_time, c.renames_take_the_time) << c.major << ":" << c.minor;
    EXPECT_FALSE(refusals.asked) << "the caller asked";
  }
}

// Renames made side by side each learn with a copy of a file system's refusals: whatever one
// of them learnt, the refusal or that the file system was asked, reaches the folder's, or every
// later rename pays for it again.
TEST(RenameRefusalsTest, LearnKeepsWhatEitherSideKnows) {
  RenameRefusals flag;
  flag.no_replace_flag = true;
  RenameRefusals links;
  links.hard_links = true;
  RenameRefusals late;
  late.late_claims = true;
  RenameRefusals times;
  times.renames_take_the_time = true;
  RenameRefusals asked;
  asked.asked = true;
  for (const RenameRefusals& learnt : {flag, links, late, times, asked}) {
    RenameRefusals known;
    known.Learn(learnt);
    EXPECT_EQ(known.no_replace_flag, learnt.no_replace_flag);
    EXPECT_EQ(known.hard_links, learnt.hard_links);
    EXPECT_EQ(known.late_claims, learnt.late_claims);
    EXPECT_EQ(known.renames_take_the_time, learnt.renames_take_the_time);
    EXPECT_EQ(known.asked, learnt.asked);
    known.Learn(RenameRefusals{});
    EXPECT_EQ(known.no_replace_flag, learnt.no_replace_flag) << "nothing is forgotten";
    EXPECT_EQ(known.hard_links, learnt.hard_links);
    EXPECT_EQ(known.late_claims, learnt.late_claims);
    EXPECT_EQ(known.renames_take_the_time, learnt.renames_take_the_time);
    EXPECT_EQ(known.asked, learnt.asked);
  }
}

}  // namespace
}  // namespace extchanger
