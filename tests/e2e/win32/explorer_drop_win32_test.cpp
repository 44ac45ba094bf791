// Explorer's verb and Send To entry hand ExtChanger.exe a selection of any size as a drop on its
// COM object: the test makes the object as Explorer does (COM starts the program as its server)
// and drops a file list of thousands of paths on it, far more than a command line holds. The
// server asks once with the count, renames, and ends. Needs a display (run under xvfb-run).
#include <gtest/gtest.h>
#include <ole2.h>
#include <tlhelp32.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/win32/drop_server_win32.h"
#include "core/run_texts.h"
#include "core/wide_text_win32.h"
#include "testing/box_helper_win32.h"
#include "testing/file_list_data_win32.h"
#include "testing/temp_dir.h"

namespace extchanger {
namespace {

using testing::BoxContents;
using testing::TempDir;

constexpr DWORD kTimeoutMs = 120000;
// The renames of the largest drop take minutes under Wine.
constexpr DWORD kRunTimeoutMs = 500000;
// The files of a drop lie in folders of this many, as a selection made in several folders would.
// Few per folder: Wine looks for a name that is not there (the new name, before the rename) by
// reading the whole folder, which makes a crowded folder slow to convert.
constexpr int kFilesPerFolder = 500;

// The built program, as Wine sees the build tree: drive Z: is the root of the Linux file system.
std::string BuiltProgram() {
  std::string path = std::string("Z:") + EXTCHANGER_EXE;
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

std::wstring ClassKey() {
  wchar_t id[64] = {};
  StringFromGUID2(DropTargetClassId(), id, 64);
  return std::wstring(L"CLSID\\") + id;
}

// Registers `program` as the drop target's server, as the installer does. The installer writes
// HKCU\Software\Classes, which Windows' COM merges into HKEY_CLASSES_ROOT; Wine's COM reads only
// the machine's classes, so the test's prefix gets the class there.
bool RegisterServer(const std::string& program) {
  const std::wstring command = L"\"" + WideFromUtf8(program) + L"\"";
  return RegSetKeyValueW(HKEY_CLASSES_ROOT, (ClassKey() + L"\\LocalServer32").c_str(), nullptr,
                         REG_SZ, command.c_str(),
                         static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t))) ==
         ERROR_SUCCESS;
}

void UnregisterServer() { RegDeleteTreeW(HKEY_CLASSES_ROOT, ClassKey().c_str()); }

// The id of the running process started from `program`, 0 when there is none.
DWORD ProcessOf(const std::string& program) {
  const std::wstring wanted = WideFromUtf8(program);
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  DWORD found = 0;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more && found == 0;
       more = Process32NextW(snapshot, &entry)) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
    if (process == nullptr) continue;
    wchar_t image[MAX_PATH * 2] = {};
    DWORD length = MAX_PATH * 2;
    if (QueryFullProcessImageNameW(process, 0, image, &length) &&
        CompareStringOrdinal(image, static_cast<int>(length), wanted.c_str(),
                             static_cast<int>(wanted.size()), TRUE) == CSTR_EQUAL) {
      found = entry.th32ProcessID;
    }
    CloseHandle(process);
  }
  CloseHandle(snapshot);
  return found;
}

void CreateEmptyFile(const std::string& path) {
  HANDLE file =
      CreateFileW(WideFromUtf8(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
  CloseHandle(file);
}

// How many entries of the folder `folder` end in `suffix`.
int CountNamesEndingIn(const std::string& folder, const std::wstring& suffix) {
  int count = 0;
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW((WideFromUtf8(folder) + L"\\*").c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return 0;
  do {
    const std::wstring name = data.cFileName;
    if (name.size() >= suffix.size() && name.ends_with(suffix)) ++count;
  } while (FindNextFileW(search, &data));
  FindClose(search);
  return count;
}

class ExplorerDropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    program_ = dir_ / "ExtChanger.exe";
    ASSERT_TRUE(CopyFileA(BuiltProgram().c_str(), program_.c_str(), FALSE));
    ASSERT_TRUE(RegisterServer(program_));
    // The stored pair is the default one; the journal goes to the test's own folder.
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Morlan");
    ASSERT_TRUE(SetEnvironmentVariableA("LOCALAPPDATA", (dir_ / "appdata").c_str()));
  }
  void TearDown() override {
    UnregisterServer();
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Morlan");
    SetEnvironmentVariableA("LOCALAPPDATA", nullptr);
    OleUninitialize();
  }

  // `count` new .img files in folders of kFilesPerFolder, their paths in the order made.
  std::vector<std::string> MakeFiles(int count) {
    std::vector<std::string> paths;
    for (int index = 0; index < count; ++index) {
      const std::string folder = Folder(index / kFilesPerFolder);
      if (index % kFilesPerFolder == 0) dir_.MakeFolder(folder);
      char name[32];
      std::snprintf(name, sizeof name, "\\scan-%06d.img", index);
      paths.push_back((dir_ / folder) + name);
      CreateEmptyFile(paths.back());
    }
    return paths;
  }

  static std::string Folder(int number) { return "f" + std::to_string(number); }

  // Makes the object as Explorer does, from the local server COM starts; null on failure.
  IDropTarget* CreateTarget() {
    IDropTarget* target = nullptr;
    EXPECT_EQ(CoCreateInstance(DropTargetClassId(), nullptr, CLSCTX_LOCAL_SERVER, IID_IDropTarget,
                               reinterpret_cast<void**>(&target)),
              S_OK);
    return target;
  }

  // The server's process, opened to wait for its end; fails the test when none runs.
  HANDLE OpenServer(DWORD* id) {
    *id = ProcessOf(program_);
    EXPECT_NE(*id, 0u) << "no server process runs " << program_;
    HANDLE process = OpenProcess(
        SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, *id);
    EXPECT_NE(process, nullptr);
    return process;
  }

  // Waits for the server's end and closes its handle; its exit code, or STILL_ACTIVE when it
  // has not ended in time (it is then ended).
  static DWORD ExitCodeOf(HANDLE process, DWORD timeout_ms) {
    DWORD exit_code = STILL_ACTIVE;
    if (WaitForSingleObject(process, timeout_ms) == WAIT_OBJECT_0) {
      GetExitCodeProcess(process, &exit_code);
    } else {
      TerminateProcess(process, 1);
    }
    CloseHandle(process);
    return exit_code;
  }

  TempDir dir_;
  std::string program_;
};

// Explorer's way: the object of the class the verb names, from its local server, given the
// selection by DragEnter and Drop. The drop returns at once; the server then asks with the
// exact count, renames every file on OK, and ends with exit code 0.
class ExplorerDropSizeTest : public ExplorerDropTest, public ::testing::WithParamInterface<int> {};

TEST_P(ExplorerDropSizeTest, AsksOnceWithTheCountAndRenamesEveryFile) {
  const int count = GetParam();
  const std::vector<std::string> paths = MakeFiles(count);

  IDropTarget* target = CreateTarget();
  ASSERT_NE(target, nullptr);
  DWORD server = 0;
  HANDLE process = OpenServer(&server);
  ASSERT_NE(process, nullptr);

  IDataObject* data = testing::NewFileListData(paths, true);
  const DWORD offered = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
  DWORD effect = offered;
  EXPECT_EQ(target->DragEnter(data, MK_RBUTTON, POINTL{0, 0}, &effect), S_OK);
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
  effect = offered;
  EXPECT_EQ(target->Drop(data, MK_RBUTTON, POINTL{0, 0}, &effect), S_OK);
  // Nothing is copied or moved: the source must keep its files where they are.
  EXPECT_EQ(effect, static_cast<DWORD>(DROPEFFECT_COPY));
  target->Release();
  data->Release();

  HWND box = testing::WaitForBox(server, kTimeoutMs);
  ASSERT_NE(box, nullptr) << "no confirmation appeared";
  const BoxContents confirm = testing::ReadBox(box);
  EXPECT_EQ(confirm.caption, "Confirm");
  EXPECT_EQ(confirm.text, ConfirmationText(count, ".IMG", ".dcm"));
  testing::PressButton(box, IDOK);

  ASSERT_EQ(ExitCodeOf(process, kRunTimeoutMs), 0u);
  int renamed = 0;
  int left = 0;
  for (int folder = 0; folder * kFilesPerFolder < count; ++folder) {
    renamed += CountNamesEndingIn(dir_ / Folder(folder), L".dcm");
    left += CountNamesEndingIn(dir_ / Folder(folder), L".img");
  }
  EXPECT_EQ(renamed, count);
  EXPECT_EQ(left, 0);
  // The run kept its journal, for the window to take it back.
  EXPECT_EQ(CountNamesEndingIn(dir_ / "appdata\\ExtChanger\\undo", L".done"), 1);
}

// More paths than a command line holds (32,767 characters are a few hundred paths), and a
// selection far larger still.
INSTANTIATE_TEST_SUITE_P(Selections, ExplorerDropSizeTest, ::testing::Values(5000, 100000),
                         [](const ::testing::TestParamInfo<int>& selection) {
                           return std::to_string(selection.param) + "Paths";
                         });

// Explorer may make the object and let it go without a drop: the server ends then, asking
// nothing and showing no window.
TEST_F(ExplorerDropTest, ObjectReleasedWithoutADropEndsTheServer) {
  IDropTarget* target = CreateTarget();
  ASSERT_NE(target, nullptr);
  DWORD server = 0;
  HANDLE process = OpenServer(&server);
  ASSERT_NE(process, nullptr);
  target->Release();
  // A box or a window would keep it running.
  EXPECT_EQ(ExitCodeOf(process, kTimeoutMs), 0u);
}

}  // namespace
}  // namespace extchanger
