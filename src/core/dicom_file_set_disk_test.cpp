// The DICOMDIR read through the platform's own folders, and a run over a file-set on disk: what
// the fake stands for, on the real calls.
#include <gtest/gtest.h>

#include <memory>

#include "core/conversion_run.h"
#include "testing/dicom_bytes.h"
#include "testing/fake_run_view.h"
#include "testing/temp_dir.h"

#ifdef _WIN32
#include "core/file_system_win32.h"
#else
#include "core/file_system_posix.h"
#endif

namespace extchanger {
namespace {

using testing::TempDir;

#ifdef _WIN32
using PlatformFileSystem = Win32FileSystem;
#else
using PlatformFileSystem = PosixFileSystem;
#endif

class DicomFileSetDiskTest : public ::testing::Test {
 protected:
  std::string DirPath(const std::string& relative) const {
    return dir_ / relative + NativePathSyntax().separator;
  }
  // Reads `name` in the folder `relative` as a walk does.
  bool ReadChild(const std::string& relative, const std::string& name, std::size_t limit,
                 std::string* bytes, std::string* error) {
    std::string open_error;
    std::unique_ptr<Folder> folder = file_system_.OpenFolder(DirPath(relative), &open_error);
    EXPECT_TRUE(folder) << open_error;
    if (!folder) return false;
    return folder->ReadChild(name, DirPath(relative) + name, limit, bytes, error);
  }

  TempDir dir_;
  PlatformFileSystem file_system_;
};

TEST_F(DicomFileSetDiskTest, ReadChildGivesTheFileAndAtMostOneByteBeyondTheLimit) {
  dir_.WriteFile("CD/DICOMDIR", "0123456789");
  std::string bytes;
  std::string error;
  EXPECT_TRUE(ReadChild("CD", "DICOMDIR", 100, &bytes, &error));
  EXPECT_EQ(bytes, "0123456789");
  EXPECT_TRUE(ReadChild("CD", "DICOMDIR", 4, &bytes, &error));
  EXPECT_EQ(bytes, "01234");
  EXPECT_TRUE(error.empty()) << error;
}

TEST_F(DicomFileSetDiskTest, ReadChildOfANameNotThereSaysNothing) {
  dir_.WriteFile("CD/IM1");
  std::string bytes;
  std::string error;
  EXPECT_FALSE(ReadChild("CD", "DICOMDIR", 100, &bytes, &error));
  EXPECT_TRUE(error.empty()) << error;
}

// The names on disk in lower case, as Linux shows a CD: the DICOMDIR gives them in upper.
TEST_F(DicomFileSetDiskTest, ARunKeepsTheFilesTheDicomdirListsOnDisk) {
  dir_.WriteFile("cd/im000001", "image");
  dir_.WriteFile("cd/dicom/im000002", "image");
  dir_.WriteFile("cd/notes", "text");
  dir_.WriteFile("cd/dicomdir",
                 testing::Dicomdir(true, {"IM000001", "DICOM\\IM000002"}, /*undefined=*/false));
  testing::FakeRunView view;
  ConversionRun run(file_system_, view, NativePathSyntax());
  run.Run({dir_ / "cd"}, ExtensionFields{"", "dcm"});
  EXPECT_TRUE(dir_.Exists("cd/im000001"));
  EXPECT_TRUE(dir_.Exists("cd/dicom/im000002"));
  EXPECT_TRUE(dir_.Exists("cd/dicomdir"));
  EXPECT_TRUE(dir_.Exists("cd/notes.dcm"));
  ASSERT_EQ(view.failures.size(), 1u);
  EXPECT_EQ(view.failures[0].kind, RunFailure::Kind::kKeptForFileSet);
  EXPECT_EQ(view.failures[0].files, 2u);
}

}  // namespace
}  // namespace extchanger
