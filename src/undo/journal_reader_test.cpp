/*
 * Builds undo journals in memory, some whole, some damaged or crafted, and checks what
 * JournalReader makes of them. A journal starts with kJournalMagic and the pair record; a folder
 * record follows, and rename records point back to it by its byte offset, so that offset is taken
 * before the folder is appended. Steps and undone marks name a rename by its offset in the same
 * way. The bytes then go through a MemoryJournalSource to Scan, which has to succeed before
 * ForEachRenameBackward hands over the renames, last first. The source only views the bytes, so
 * the string must outlive the reader and stay unchanged meanwhile.
 */
#include "undo/journal_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/path_syntax.h"
#include "testing/format2_journal.h"
#include "undo/journal_format.h"

namespace extchanger {
namespace {

// WrittenJournal starts a new folder at each multiple of 20, so 60 gives three folders. Tests
// below also rely on it for the name "f30.img" and for the ten renames left once fifty are marked.
constexpr int kRenames = 60;
// When the runs of these journals began, in ns since 1970.
constexpr std::int64_t kStart = 1798800000000000000;

// `path`, written "/a/b/", as a folder of this system: "C:\a\b\" on Windows.
std::string NativeFolder(std::string path) {
  // Journals hold folders in the form of the system they were written on, and the reader refuses
  // the other form, so shared cases have to be converted here.
  if (NativePathSyntax().separator == '/') return path;
  std::replace(path.begin(), path.end(), '/', '\\');
  // Only the drive is put in front, so an absolute path stays absolute and a relative one stays
  // relative: "data/" becomes "C:data\", which Windows resolves from the drive's current folder.
  return "C:" + path;
}

// Owns its strings, because a JournalRename holds views that are not promised to last beyond the
// visit.
struct Rename {
  std::string folder;
  std::string name;
  std::string new_name;
  std::uint64_t inode;

  // Orders by all four fields, so a lookup in a std::set finds a rename only when folder, both
  // names and inode agree.
  bool operator<(const Rename& other) const {
    return std::tie(folder, name, new_name, inode) <
           std::tie(other.folder, other.name, other.new_name, other.inode);
  }
};

// A journal of 60 renames in three folders, as a run writes it; `ended` adds the end record.
std::string WrittenJournal(bool ended, std::vector<Rename>* renames) {
  std::string bytes(kJournalMagic);
  AppendPairRecord(kStart, "img", "dcm", &bytes);
  std::uint64_t folder_offset = 0;
  std::string folder;
  for (int i = 0; i < kRenames; ++i) {
    if (i % 20 == 0) {
      folder = NativeFolder("/data/series" + std::to_string(i / 20) + "/");
      // The offset must be read before the append: it is where the folder record starts, and the
      // next 20 renames refer to it.
      folder_offset = bytes.size();
      AppendFolderRecord(FileIdentity{}, 0, folder, &bytes);
    }
    // Inodes run from 1000 to 1059, so a name paired with another file's identity is noticed too.
    const Rename rename{folder, "f" + std::to_string(i) + ".img", "f" + std::to_string(i) + ".dcm",
                        1000u + static_cast<std::uint64_t>(i)};
    AppendRenameRecord(folder_offset, FileIdentity{rename.inode}, rename.name, rename.new_name,
                       &bytes);
    // Adds to the caller's list without clearing it, so a second call with the same vector leaves
    // each rename in it twice.
    renames->push_back(rename);
  }
  if (ended) AppendEndRecord(kRenames, kRenames, &bytes);
  return bytes;
}

struct Reading {
  bool journal = false;
  std::vector<Rename> renames;
  std::uint64_t damaged = 0;
};

// Scans `bytes` and copies out what the reader gives. When Scan fails, `journal` is false and the
// rest stays empty, since there is nothing to visit.
Reading Read(const std::string& bytes, bool complete) {
  MemoryJournalSource source(bytes);
  JournalReader reader(source);
  Reading reading;
  reading.journal = reader.Scan(complete);
  if (!reading.journal) return reading;
  EXPECT_TRUE(reader.ForEachRenameBackward([&](const JournalRename& record) {
    reading.renames.push_back(Rename{std::string(record.folder), std::string(record.name),
                                     std::string(record.new_name), record.identity.inode});
  }));
  // The count is worked out from the scan and the visits read the source again; the two must agree
  // in every test that comes through here.
  EXPECT_EQ(reader.rename_count(), reading.renames.size());
  reading.damaged = reader.damaged_count();
  return reading;
}

TEST(JournalReaderTest, ReadsBackEveryRenameLastFirst) {
  std::vector<Rename> written;
  const Reading reading = Read(WrittenJournal(true, &written), /*complete=*/true);
  ASSERT_TRUE(reading.journal);
  EXPECT_EQ(reading.damaged, 0u);
  ASSERT_EQ(reading.renames.size(), written.size());
  for (std::size_t i = 0; i < written.size(); ++i) {
    // The reader goes backward, so the indexes mirror each other: reading 0 is compared with
    // written 59, reading 59 with written 0.
    EXPECT_EQ(reading.renames[i].name, written[written.size() - 1 - i].name);
    EXPECT_EQ(reading.renames[i].folder, written[written.size() - 1 - i].folder);
  }
}

// Damage of every kind: whatever survives is exactly something that was written, and the loss
// is said.
struct DamageCase {
  const char* name;
  // Decides both whether the journal gets its end record and what Scan is told of the run.
  bool complete;
  bool said;  // the reader must count damaged records
  void (*damage)(std::string* bytes);
};

// Flips eight single bits at places drawn from `seed`. The standard fixes the output of
// std::mt19937, and plain remainders are used on it, so a seed gives the same draws with each
// standard library.
void FlipBits(std::string* bytes, unsigned seed) {
  std::mt19937 random(seed);
  std::string pair;
  AppendPairRecord(kStart, "img", "dcm", &pair);
  // The pair record is built again just to learn its length. Flips stay behind it, because a
  // journal whose start is damaged may be refused whole, and the test needs Scan to succeed.
  const std::size_t header = kJournalMagic.size() + pair.size();
  for (int i = 0; i < 8; ++i) {
    const std::size_t at = header + random() % (bytes->size() - header);
    (*bytes)[at] = static_cast<char>((*bytes)[at] ^ (1 << (random() % 8)));
  }
}

// The first two cuts lose the end record of a finished run, so they must be reported. The third
// takes 43 bytes from a journal without one: a rename record has 50 bytes before its names and at
// least 14 of names, so the cut falls inside the last rename, as when a run is stopped while
// writing. The zeros replace 64 bytes with 64, so later records keep their offsets and folder
// references stay valid.
const DamageCase kDamageCases[] = {
    {"CutByThreeBytesAfterItEnded", true, true, [](std::string* b) { b->resize(b->size() - 3); }},
    {"HalvedAfterItEnded", true, true, [](std::string* b) { b->resize(b->size() / 2); }},
    {"StoppedRunsTornTailIsNormal", false, false,
     [](std::string* b) { b->resize(b->size() - 40 - 3); }},
    {"BitsFlippedSeed1", true, true, [](std::string* b) { FlipBits(b, 1); }},
    {"BitsFlippedSeed2", true, true, [](std::string* b) { FlipBits(b, 2); }},
    {"BitsFlippedSeed3", false, true, [](std::string* b) { FlipBits(b, 3); }},
    {"BitsFlippedSeed4", true, true, [](std::string* b) { FlipBits(b, 4); }},
    {"ZerosInTheMiddle", false, true,
     [](std::string* b) { b->replace(b->size() / 2, 64, 64, '\0'); }},
};

class JournalDamageTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(JournalDamageTest, NeverGivesAWrongNameAndSaysWhatWasLost) {
  const DamageCase& test = GetParam();
  std::vector<Rename> written;
  std::string bytes = WrittenJournal(/*ended=*/true, &written);
  // This call appends the same 60 renames to `written` again; the set below folds the duplicates
  // together.
  if (!test.complete) bytes = WrittenJournal(/*ended=*/false, &written);
  test.damage(&bytes);
  const Reading reading = Read(bytes, test.complete);
  ASSERT_TRUE(reading.journal);
  const std::set<Rename> genuine(written.begin(), written.end());
  // A rename may be missing after damage, but one that is given must match a written one in full.
  for (const Rename& rename : reading.renames) {
    EXPECT_EQ(genuine.count(rename), 1u)
        << rename.folder << rename.name << " -> " << rename.new_name;
  }
  if (test.said) {
    EXPECT_GT(reading.damaged, 0u);
  } else {
    EXPECT_EQ(reading.damaged, 0u);
  }
  // The set lookup would accept a genuine rename given twice, so the number is bounded as well.
  EXPECT_LE(reading.renames.size(), static_cast<std::size_t>(kRenames));
}

// GoogleTest builds test names from these strings, so they must be unique and hold only letters
// and digits.
INSTANTIATE_TEST_SUITE_P(Cases, JournalDamageTest, ::testing::ValuesIn(kDamageCases),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

TEST(JournalReaderTest, AFlippedByteCostsOnlyItsRecord) {
  std::vector<Rename> written;
  std::string bytes = WrittenJournal(true, &written);
  // A byte inside a rename record in the middle: that record alone is lost.
  bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x20);
  const Reading reading = Read(bytes, true);
  // At least 39 of 60 must survive. The bound leaves room for one record and the 20 renames of a
  // folder, so it holds wherever the middle byte falls when the record sizes change.
  EXPECT_GE(reading.renames.size(), static_cast<std::size_t>(kRenames - 1 - 20));
  EXPECT_GT(reading.damaged, 0u);
}

// A size field that says more than the file holds is what a stopped run's torn last write
// leaves, but damage to a record in the middle can say the same; the records after it are whole.
TEST(JournalReaderTest, ASizeRunningPastTheEndCostsOnlyItsRecordWhenWholeRecordsFollow) {
  std::vector<Rename> written;
  std::string bytes = WrittenJournal(/*ended=*/false, &written);
  // The name starts 50 bytes into its record: size, kind, folder, identity, name length.
  const std::size_t record = bytes.find("f30.img") - 50;
  // Raises the fourth byte of the size field, so the record claims far more bytes than the journal
  // has left.
  bytes[record + 3] = '\x40';
  // Scanned as a stopped run, where a torn last record is no damage. Here 29 whole renames, f31 to
  // f59, and a folder record follow the bad size, so the reader has to look past it before taking
  // it for a torn tail.
  const Reading reading = Read(bytes, /*complete=*/false);
  EXPECT_EQ(reading.renames.size(), static_cast<std::size_t>(kRenames - 1));
  EXPECT_GT(reading.damaged, 0u);
}

// Records that check but say what no run writes: a way out of the folder, a relative folder.
struct CraftedCase {
  const char* name;
  const char* folder;
  const char* old_name;
  const char* new_name;
};

// The folders are written with '/' and go through NativeFolder, so they have this system's form
// and only the fault named by the case is left to refuse. The separator cases use '/', which
// separates folders on Windows as well.
const CraftedCase kCraftedCases[] = {
    {"OldNameIsParent", "/data/", "..", "a.dcm"},
    {"OldNameClimbsOut", "/data/", "../escaped.img", "a.dcm"},
    {"NewNameIsCurrent", "/data/", "a.img", "."},
    {"NewNameHoldsSeparator", "/data/", "a.img", "x/a.dcm"},
    {"FolderIsRelative", "data/", "a.img", "a.dcm"},
};

class CraftedJournalTest : public ::testing::TestWithParam<CraftedCase> {};

// The records are made by the same functions as genuine ones, so they pass the checksum; the
// refusal has to come from what they say. The reader still accepts the journal, gives no rename
// and counts damage.
TEST_P(CraftedJournalTest, IsDamageAndNothingIsGiven) {
  const CraftedCase& test = GetParam();
  std::string bytes(kJournalMagic);
  AppendPairRecord(kStart, "img", "dcm", &bytes);
  const std::uint64_t folder_offset = bytes.size();
  AppendFolderRecord(FileIdentity{}, 0, NativeFolder(test.folder), &bytes);
  AppendRenameRecord(folder_offset, FileIdentity{7}, test.old_name, test.new_name, &bytes);
  AppendEndRecord(1, 1, &bytes);
  const Reading reading = Read(bytes, true);
  ASSERT_TRUE(reading.journal);
  EXPECT_TRUE(reading.renames.empty());
  EXPECT_GT(reading.damaged, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, CraftedJournalTest, ::testing::ValuesIn(kCraftedCases),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

// What a run on each system writes, and the other system's forms, which here would name a path
// relative to the current folder.
struct NativeFormCase {
  const char* name;
  const char* folder;
  const char* old_name;
  const char* new_name;
  bool read_on_linux;
  bool read_on_windows;
};

// These folders go into the journal as they stand, without NativeFolder, since their form is what
// is tested. A backslash is an ordinary character in a Linux name but a separator on Windows. ".."
// within an absolute folder is accepted, unlike ".." as a file name. The last case fails on both:
// its folder is not absolute on Linux, and its name holds a separator on Windows.
const NativeFormCase kNativeFormCases[] = {
    {"LinuxNameWithBackslash", "/data/", "a\\b.img", "a\\b.dcm", true, false},
    {"LinuxFolderAsTypedWithDotDot", "/home/u/work/../photos/", "a.img", "a.dcm", true, false},
    {"LinuxFolderWithBackslash", "/data/a\\b/", "c.img", "c.dcm", true, false},
    {"DriveFolder", "C:\\data\\", "a.img", "a.dcm", false, true},
    {"ShareFolder", "\\\\server\\share\\", "a.img", "a.dcm", false, true},
    {"DriveFolderWithDotDot", "C:\\work\\..\\data\\", "a.img", "a.dcm", false, true},
    {"WindowsNameWithSlash", "C:\\data\\", "a/b.img", "a.dcm", false, false},
};

class NativeFormTest : public ::testing::TestWithParam<NativeFormCase> {};

TEST_P(NativeFormTest, OnlyThisSystemsFoldersAndNamesAreGiven) {
  const NativeFormCase& test = GetParam();
  std::string bytes(kJournalMagic);
  AppendPairRecord(kStart, "img", "dcm", &bytes);
  const std::uint64_t folder_offset = bytes.size();
  AppendFolderRecord(FileIdentity{}, 0, test.folder, &bytes);
  AppendRenameRecord(folder_offset, FileIdentity{7}, test.old_name, test.new_name, &bytes);
  AppendEndRecord(1, 1, &bytes);
  const Reading reading = Read(bytes, true);
  ASSERT_TRUE(reading.journal);
  // One table serves both systems; the separator picks the column that applies here.
  const bool read = NativePathSyntax().separator == '/' ? test.read_on_linux : test.read_on_windows;
  if (read) {
    ASSERT_EQ(reading.renames.size(), 1u);
    // Compared as text, so a folder with ".." has to come back as written, not shortened.
    EXPECT_EQ(reading.renames[0].folder, test.folder);
    EXPECT_EQ(reading.renames[0].name, test.old_name);
    EXPECT_EQ(reading.renames[0].new_name, test.new_name);
    EXPECT_EQ(reading.damaged, 0u);
  } else {
    EXPECT_TRUE(reading.renames.empty());
    EXPECT_GT(reading.damaged, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, NativeFormTest, ::testing::ValuesIn(kNativeFormCases),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

// What the current format adds, read back: the run's start, each folder's identity and file
// system, each file's device.
TEST(JournalReaderTest, GivesTheStartTheFolderAndTheDeviceOfEachRename) {
  std::string bytes(kJournalMagic);
  AppendPairRecord(kStart, "img", "dcm", &bytes);
  const std::uint64_t folder_offset = bytes.size();
  // The identity's fields are inode, size, mtime_ns, has_attributes and device, in that order:
  // inode 41 on device 7 here. The 99 is the folder's file system id, kept apart from the device
  // number.
  AppendFolderRecord(FileIdentity{41, 0, 0, false, 7}, 99, NativeFolder("/data/"), &bytes);
  AppendRenameRecord(folder_offset, FileIdentity{1000, 5, 123, true, 7}, "a.img", "a.dcm", &bytes);
  AppendEndRecord(1, 1, &bytes);
  MemoryJournalSource source(bytes);
  JournalReader reader(source);
  ASSERT_TRUE(reader.Scan(/*complete=*/true));
  EXPECT_EQ(reader.run_start_ns(), kStart);
  // The checks below run inside the visitor and would pass unnoticed if it were never called, so
  // the visits are counted.
  int visited = 0;
  reader.ForEachRenameBackward([&](const JournalRename& rename) {
    ++visited;
    // A failed ASSERT returns from the lambda only, which is enough to keep the lines below from
    // reading an empty optional.
    ASSERT_TRUE(rename.folder_identity);
    EXPECT_EQ(rename.folder_identity->device, 7u);
    EXPECT_EQ(rename.folder_identity->inode, 41u);
    EXPECT_EQ(rename.folder_file_system, 99u);
    EXPECT_EQ(rename.identity.device, 7u);
    EXPECT_EQ(rename.identity.inode, 1000u);
    EXPECT_EQ(rename.identity.size, 5u);
    EXPECT_EQ(rename.identity.mtime_ns, 123);
    EXPECT_TRUE(rename.identity.has_attributes);
  });
  EXPECT_EQ(visited, 1);
}

// A journal of the format before: read as it was, with nothing to say of what it lacks.
TEST(JournalReaderTest, ReadsTheFormatBefore) {
  testing::Format2Journal journal("img", "dcm");
  // What Folder returns ties the rename to its folder. The identity stops before the device, which
  // this format does not hold; the reader must then give 0 for it, and nullopt for the folder's
  // identity and the run's start.
  journal.Rename(journal.Folder(NativeFolder("/data/")), FileIdentity{1000, 5, 123, true}, "a.img",
                 "a.dcm");
  journal.End(1);
  MemoryJournalSource source(journal.bytes());
  JournalReader reader(source);
  ASSERT_TRUE(reader.Scan(/*complete=*/true));
  EXPECT_EQ(reader.damaged_count(), 0u);
  EXPECT_EQ(reader.input_ext(), "img");
  EXPECT_EQ(reader.run_start_ns(), std::nullopt);
  std::vector<std::string> names;
  reader.ForEachRenameBackward([&](const JournalRename& rename) {
    names.emplace_back(rename.name);
    EXPECT_EQ(rename.folder, NativeFolder("/data/"));
    EXPECT_FALSE(rename.folder_identity);
    EXPECT_EQ(rename.identity.inode, 1000u);
    EXPECT_EQ(rename.identity.device, 0u);
  });
  EXPECT_EQ(names, std::vector<std::string>{"a.img"});
}

// An undo that leaves part of a run for later marks the renames it is done with: the next one
// reads only the rest, counts only those, and takes a mark cut short by a stop for no damage.
TEST(JournalReaderTest, RenamesAnUndoIsDoneWithAreLeftOut) {
  std::vector<Rename> written;
  std::string bytes = WrittenJournal(/*ended=*/true, &written);
  // A mark names a rename by the offset of its record, so a first reading collects the offsets,
  // last rename first: offsets[0] belongs to f59.
  std::vector<std::uint64_t> offsets;
  {
    // The source views `bytes`, and appending the marks can move that string's buffer, so source
    // and reader live in a block that ends before the marks are added.
    MemoryJournalSource source(bytes);
    JournalReader reader(source);
    ASSERT_TRUE(reader.Scan(true));
    reader.ForEachRenameBackward(
        [&](const JournalRename& rename) { offsets.push_back(rename.offset); });
  }
  ASSERT_EQ(offsets.size(), static_cast<std::size_t>(kRenames));
  // The last fifty, as an undo goes from the last: ten are left.
  for (std::size_t i = 0; i < 50; ++i) AppendUndoneRecord(offsets[i], &bytes);
  std::string cut = bytes;
  // A 51st mark, for f9, that loses its last 5 bytes. It must not take effect, so f9 is still
  // given, and it is no damage although the run itself is complete.
  AppendUndoneRecord(offsets[50], &cut);
  cut.resize(cut.size() - 5);
  for (const std::string& journal : {bytes, cut}) {
    MemoryJournalSource source(journal);
    JournalReader reader(source);
    ASSERT_TRUE(reader.Scan(/*complete=*/true));
    EXPECT_EQ(reader.damaged_count(), 0u);
    EXPECT_EQ(reader.rename_count(), 10u);
    // The end record says 60 were made, but once marks exist renamed_count turns to the records
    // left: 60 - 50 = 10.
    EXPECT_EQ(reader.renamed_count(), 10u);
    std::vector<std::string> names;
    reader.ForEachRenameBackward(
        [&](const JournalRename& rename) { names.emplace_back(rename.name); });
    ASSERT_EQ(names.size(), 10u);
    EXPECT_EQ(names.front(), "f9.img");
    EXPECT_EQ(names.back(), "f0.img");
  }
}

TEST(JournalReaderTest, AMarkOfNoRenameIsDamage) {
  std::vector<Rename> written;
  std::string bytes = WrittenJournal(/*ended=*/true, &written);
  AppendUndoneRecord(kJournalMagic.size(), &bytes);  // the pair record's offset
  MemoryJournalSource source(bytes);
  JournalReader reader(source);
  ASSERT_TRUE(reader.Scan(/*complete=*/true));
  // The mark itself is the one damaged record. Had it been taken in, rename_count, which subtracts
  // marks from renames, would say 59 instead of 60.
  EXPECT_EQ(reader.damaged_count(), 1u);
  EXPECT_EQ(reader.rename_count(), static_cast<std::uint64_t>(kRenames));
}

TEST(JournalReaderTest, NoJournalAtAll) {
  // An empty source, a first line that is not one the reader knows, and the right first line with
  // no pair record behind it: in all three Scan itself must fail, rather than succeed and count
  // damage.
  for (const std::string& bytes : {std::string(), std::string("extchanger undo journal 1\n"),
                                   std::string(kJournalMagic) + "garbage"}) {
    EXPECT_FALSE(Read(bytes, true).journal) << bytes;
  }
}

TEST(JournalReaderTest, TheStepsOfTheLastRenameOfSeveralCallsComeWithIt) {
  std::string bytes(kJournalMagic);
  AppendPairRecord(kStart, "JPG", "jpg", &bytes);
  const std::uint64_t folder_offset = bytes.size();
  AppendFolderRecord(FileIdentity{}, 0, NativeFolder("/card/"), &bytes);
  const std::uint64_t first = bytes.size();
  AppendRenameRecord(folder_offset, FileIdentity{1}, "a.JPG", "a.jpg", &bytes);
  const std::uint64_t second = bytes.size();
  AppendRenameRecord(folder_offset, FileIdentity{2}, "b.JPG", "b.jpg", &bytes);
  // Both renames are in one folder and have steps, but the reader keeps one entry for a folder, so
  // the later record replaces this one.
  AppendStepsRecord(first, RenameMethod::kThroughTemporaryName, &bytes);
  AppendStepsRecord(second, RenameMethod::kOverPlaceholder, &bytes);
  MemoryJournalSource source(bytes);
  JournalReader reader(source);
  // Read as a stopped run, since steps are handed out only when a rename may have been left half
  // done.
  ASSERT_TRUE(reader.Scan(false));
  std::vector<std::pair<std::string, bool>> seen;
  reader.ForEachRenameBackward([&](const JournalRename& record) {
    // An empty optional compares unequal to any method, so a rename without steps gives false
    // here.
    seen.emplace_back(std::string(record.name), record.steps == RenameMethod::kOverPlaceholder);
  });
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{{"b.JPG", true}, {"a.JPG", false}}));
}

// A run makes the renames of a folder one after another but those of other folders beside
// them: each folder's last rename of several calls is the one a kill may have cut short there.
TEST(JournalReaderTest, EachFoldersLastRenameOfSeveralCallsComesWithItsSteps) {
  std::string bytes(kJournalMagic);
  AppendPairRecord(kStart, "img", "dcm", &bytes);
  const std::uint64_t card = bytes.size();
  AppendFolderRecord(FileIdentity{}, 0, NativeFolder("/card/"), &bytes);
  const std::uint64_t share = bytes.size();
  AppendFolderRecord(FileIdentity{}, 0, NativeFolder("/share/"), &bytes);
  const std::uint64_t a = bytes.size();
  AppendRenameRecord(card, FileIdentity{1}, "a.img", "a.dcm", &bytes);
  const std::uint64_t b = bytes.size();
  AppendRenameRecord(share, FileIdentity{2}, "b.img", "b.dcm", &bytes);
  const std::uint64_t c = bytes.size();
  AppendRenameRecord(card, FileIdentity{3}, "c.img", "c.dcm", &bytes);
  // Renames a and c are in the card folder, b in the share folder between them. The steps of c
  // replace those of a, while b keeps its own because its folder is another one.
  AppendStepsRecord(a, RenameMethod::kThroughLink, &bytes);
  AppendStepsRecord(b, RenameMethod::kOverPlaceholder, &bytes);
  AppendStepsRecord(c, RenameMethod::kThroughLink, &bytes);
  // The same bytes are read both ways, so the flag given to Scan alone decides: a stopped run
  // gives steps for c and b, a complete one gives none, as nothing can be half done.
  for (const bool complete : {false, true}) {
    SCOPED_TRACE(complete ? "complete" : "stopped");
    MemoryJournalSource source(bytes);
    JournalReader reader(source);
    ASSERT_TRUE(reader.Scan(complete));
    std::vector<std::pair<std::string, std::optional<RenameMethod>>> seen;
    reader.ForEachRenameBackward(
        [&](const JournalRename& record) { seen.emplace_back(record.name, record.steps); });
    // A typed empty optional, because the conditionals below need two operands with a common type,
    // which std::nullopt and a RenameMethod do not have.
    const std::optional<RenameMethod> none;
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::optional<RenameMethod>>>{
                        {"c.img", complete ? none : RenameMethod::kThroughLink},
                        {"b.img", complete ? none : RenameMethod::kOverPlaceholder},
                        {"a.img", none}}));
  }
}

}  // namespace
}  // namespace extchanger
