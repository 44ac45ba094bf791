// The live main form in this process, read back through the system's calls, with real drops on
// real folders and its close on the real registry. Another thread plays the user at the boxes.
// Needs a display: under Wine, run the tests under xvfb-run.
#include "ui/win32/main_form_win32.h"

#include <commctrl.h>
#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "core/file_system_win32.h"
#include "e2e/win32/box_helper_win32.h"
#include "settings/registry_win32.h"
#include "testing/fake_registry.h"
#include "testing/temp_dir.h"
#include "ui/win32/window_start_win32.h"

namespace extchanger {
namespace {

using testing::BoxButton;
using testing::BoxContents;
using testing::TempDir;

const char kTitle[] = "Extchanger";
// The window property RegisterDragDrop sets on a window that takes OLE drops.
const char kOleDropTargetProperty[] = "OleDropTargetInterface";
constexpr DWORD kBoxTimeoutMs = 20000;

int ScreenDpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi;
}

int Scaled(int pixels) { return MulDiv(pixels, ScreenDpi(), 96); }

std::string ClassOf(HWND window) {
  char name[256] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

std::string TextOf(HWND window) {
  char text[512] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

// A control's rectangle in its parent's client coordinates, as left, top, width, height.
struct Box {
  int left, top, width, height;
  bool operator==(const Box&) const = default;
};

void PrintTo(const Box& box, std::ostream* out) {
  *out << box.left << "," << box.top << " " << box.width << "x" << box.height;
}

Box ClientBoxOf(HWND control) {
  RECT rect;
  GetWindowRect(control, &rect);
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
  return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

Box ScaledBox(int left, int top, int width, int height) {
  return {Scaled(left), Scaled(top), Scaled(width), Scaled(height)};
}

// A drop handle as the shell makes one: a DROPFILES block in movable global memory, the names
// after it, each ended by a NUL, and one NUL more at the end.
HDROP MakeDrop(const std::vector<std::string>& paths) {
  std::size_t size = sizeof(DROPFILES) + 1;
  for (const std::string& path : paths) size += path.size() + 1;
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  auto* block = static_cast<char*>(GlobalLock(memory));
  auto* header = reinterpret_cast<DROPFILES*>(block);
  header->pFiles = sizeof(DROPFILES);
  header->fWide = FALSE;
  char* name = block + sizeof(DROPFILES);
  for (const std::string& path : paths) {
    std::memcpy(name, path.c_str(), path.size() + 1);
    name += path.size() + 1;
  }
  GlobalUnlock(memory);
  return static_cast<HDROP>(memory);
}

// Plays the user at the program's boxes from another thread: reads each box that appears, notes
// whether the main form was disabled meanwhile, and answers with the next button of its script
// (OK when the script has run out).
class BoxUser {
 public:
  struct Seen {
    BoxContents contents;
    bool owner_enabled;
  };

  explicit BoxUser(HWND main_form, std::deque<int> answers = {})
      : main_form_(main_form), answers_(std::move(answers)), thread_([this] { Play(); }) {}
  ~BoxUser() { Stop(); }

  // Waits for the thread; what it saw is then complete.
  const std::vector<Seen>& Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return seen_;
  }

 private:
  void Play() {
    while (!stop_) {
      HWND box = testing::WaitForBox(GetCurrentProcessId(), 50);
      if (box == nullptr) continue;
      Seen seen{testing::ReadBox(box), main_form_ != nullptr && IsWindowEnabled(main_form_) != 0};
      seen_.push_back(seen);
      int answer = IDOK;
      if (!answers_.empty()) {
        answer = answers_.front();
        answers_.pop_front();
      }
      testing::PressButton(box, answer);
      while (IsWindow(box) && IsWindowVisible(box)) Sleep(10);
    }
  }

  HWND main_form_;
  std::deque<int> answers_;
  std::atomic<bool> stop_ = false;
  std::vector<Seen> seen_;
  std::thread thread_;
};

// HKEY_CURRENT_USER of this process is a key of its own while a test runs, so tests running side
// by side never meet in the registry. Made with REG_OPTION_VOLATILE, it holds a volatile
// "Software" under which the system refuses to create the program's non-volatile key.
class PrivateCurrentUser {
 public:
  explicit PrivateCurrentUser(DWORD options = REG_OPTION_NON_VOLATILE) {
    path_ = "Software\\ExtChangerTests\\" + std::to_string(GetCurrentProcessId());
    RegCreateKeyExA(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, options, KEY_ALL_ACCESS, nullptr,
                    &root_, nullptr);
    if (options == REG_OPTION_VOLATILE) {
      HKEY software;
      RegCreateKeyExA(root_, "Software", 0, nullptr, options, KEY_ALL_ACCESS, nullptr, &software,
                      nullptr);
      RegCloseKey(software);
    }
    overridden_ = RegOverridePredefKey(HKEY_CURRENT_USER, root_) == ERROR_SUCCESS;
  }
  ~PrivateCurrentUser() {
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegCloseKey(root_);
    RegDeleteTreeA(HKEY_CURRENT_USER, path_.c_str());
  }
  PrivateCurrentUser(const PrivateCurrentUser&) = delete;
  PrivateCurrentUser& operator=(const PrivateCurrentUser&) = delete;

  bool overridden() const { return overridden_; }

 private:
  std::string path_;
  HKEY root_ = nullptr;
  bool overridden_ = false;
};

// A value of "Software\Morlan" as RegQueryValueExA reads it.
struct StoredValue {
  DWORD type = REG_NONE;
  std::string data;
  bool operator==(const StoredValue&) const = default;
};

void PrintTo(const StoredValue& value, std::ostream* out) {
  *out << "type " << value.type << " data " << ::testing::PrintToString(value.data);
}

std::optional<StoredValue> ReadStored(const char* name) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Morlan", 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  StoredValue value;
  DWORD size = 0;
  std::optional<StoredValue> result;
  if (RegQueryValueExA(key, name, nullptr, &value.type, nullptr, &size) == ERROR_SUCCESS) {
    value.data.resize(size);
    if (RegQueryValueExA(key, name, nullptr, &value.type, reinterpret_cast<BYTE*>(value.data.data()),
                         &size) == ERROR_SUCCESS) {
      value.data.resize(size);
      result = value;
    }
  }
  RegCloseKey(key);
  return result;
}

// The form's end posts WM_QUIT; it belongs to the test that ended the form alone.
void DropQuit() {
  MSG message;
  while (PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {}
}

StoredValue Sz(const std::string& text) { return {REG_SZ, text + std::string(1, '\0')}; }

class MainFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DropQuit();
    ASSERT_TRUE(current_user_.overridden());
    ASSERT_TRUE(form_.Create(GetModuleHandleA(nullptr)));
    form_.AcceptDrops();
    form_.Show(SW_SHOWNORMAL);
    Pump();
  }

  void TearDown() override {
    if (form_.hwnd() != nullptr) DestroyWindow(form_.hwnd());
    DropQuit();
  }

  // Handles what is queued, as the program's loop does; a handler that opens a box returns when
  // the box user has answered it.
  void Pump() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        quit_ = true;
        continue;
      }
      if (form_.HandleDialogKeys(&message)) continue;
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }

  HWND Control(int id) const { return GetDlgItem(form_.hwnd(), id); }

  // Types `text` into a field as the keyboard would, replacing what it held.
  void Type(int id, const std::string& text) {
    HWND edit = Control(id);
    SetFocus(edit);
    SendMessageA(edit, EM_SETSEL, 0, -1);
    SendMessageA(edit, WM_CLEAR, 0, 0);
    for (char c : text) SendMessageA(edit, WM_CHAR, static_cast<unsigned char>(c), 1);
  }

  // Drops `paths` on the form as the shell does, answering its boxes with `answers`.
  std::vector<BoxUser::Seen> Drop(const std::vector<std::string>& paths,
                                  std::deque<int> answers = {}) {
    BoxUser user(form_.hwnd(), std::move(answers));
    PostMessageA(form_.hwnd(), WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop(paths)), 0);
    Pump();
    return user.Stop();
  }

  // Asks the form to close, answering its boxes with OK.
  std::vector<BoxUser::Seen> Close() {
    BoxUser user(form_.hwnd());
    PostMessageA(form_.hwnd(), WM_CLOSE, 0, 0);
    Pump();
    return user.Stop();
  }

  PrivateCurrentUser current_user_;
  TempDir dir_;
  Win32Registry registry_;
  Win32FileSystem file_system_;
  MainForm form_{registry_, file_system_, kTitle};
  bool quit_ = false;
};

TEST_F(MainFormTest, IsAFixedDialogFramedPopUpOwnedByTheApplicationWindow) {
  HWND form = form_.hwnd();
  EXPECT_EQ(TextOf(form), "Drag&Drop Extension changer");
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(form, GWL_STYLE)) & ~WS_VISIBLE,
            static_cast<DWORD>(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPSIBLINGS | WS_CLIPCHILDREN));
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(form, GWL_EXSTYLE)),
            static_cast<DWORD>(WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE | WS_EX_ACCEPTFILES));
  EXPECT_TRUE(IsWindowVisible(form));
  EXPECT_FALSE(IsZoomed(form));

  RECT client;
  GetClientRect(form, &client);
  EXPECT_EQ(client.right, Scaled(233));
  EXPECT_EQ(client.bottom, Scaled(69));
  RECT frame;
  GetWindowRect(form, &frame);
  EXPECT_EQ(frame.left, Scaled(301));
  EXPECT_EQ(frame.top, Scaled(115));

  // The taskbar button is the application window's: visible, unowned, not a tool window, titled
  // by the application title, with an icon; it shows nothing itself.
  HWND application = GetWindow(form, GW_OWNER);
  ASSERT_EQ(application, form_.application_window());
  EXPECT_EQ(TextOf(application), kTitle);
  EXPECT_TRUE(IsWindowVisible(application));
  EXPECT_EQ(GetWindow(application, GW_OWNER), nullptr);
  EXPECT_EQ(GetWindowLongA(application, GWL_EXSTYLE) & (WS_EX_TOOLWINDOW | WS_EX_APPWINDOW), 0);
  EXPECT_EQ(GetWindowLongA(form, GWL_EXSTYLE) & WS_EX_APPWINDOW, 0);
  EXPECT_NE(GetClassLongPtrA(application, GCLP_HICON), 0u);
  RECT application_client;
  GetClientRect(application, &application_client);
  EXPECT_EQ(application_client.right, 0);
  EXPECT_EQ(application_client.bottom, 0);
}

TEST_F(MainFormTest, SystemMenuHoldsOnlyMoveAndClose) {
  HMENU menu = GetSystemMenu(form_.hwnd(), FALSE);
  ASSERT_NE(menu, nullptr);
  std::vector<UINT> ids;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) ids.push_back(GetMenuItemID(menu, i));
  EXPECT_EQ(ids, (std::vector<UINT>{SC_MOVE, SC_CLOSE}));
}

// Names a parameterised case after its label.
struct {
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& tested) const {
    return tested.param.label;
  }
} constexpr CaseLabel;

struct ControlCase {
  int id;
  const char* window_class;
  const char* text;
  Box box;  // at 96 dpi
  bool tab_stop;
};

void PrintTo(const ControlCase& c, std::ostream* out) { *out << "control " << c.id; }

class MainFormControlTest : public MainFormTest,
                            public ::testing::WithParamInterface<ControlCase> {};

TEST_P(MainFormControlTest, SitsWhereTheLayoutPutsIt) {
  const ControlCase& c = GetParam();
  HWND control = Control(c.id);
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(_stricmp(ClassOf(control).c_str(), c.window_class), 0) << ClassOf(control);
  EXPECT_EQ(TextOf(control), c.text);
  EXPECT_EQ(ClientBoxOf(control), ScaledBox(c.box.left, c.box.top, c.box.width, c.box.height));
  EXPECT_EQ((GetWindowLongA(control, GWL_STYLE) & WS_TABSTOP) != 0, c.tab_stop);
  EXPECT_TRUE(IsWindowVisible(control));
}

INSTANTIATE_TEST_SUITE_P(
    Layout, MainFormControlTest,
    ::testing::Values(
        ControlCase{kSpeedButton1, "Button", "?", {204, 14, 25, 25}, false},
        ControlCase{kLabel1, "Static", "Input extension (eg \"HTML\")", {4, 6, 136, 13}, false},
        ControlCase{kLabel2, "Static", "Output extension (eg \"HTM\")", {4, 30, 138, 13}, false},
        // Aligned to the bottom: it spans the client area's width at its lower edge.
        ControlCase{kProgressBar1, "msctls_progress32", "", {0, 53, 233, 16}, false},
        ControlCase{kInputEdit, "Edit", "img", {148, 4, 49, 21}, true},
        ControlCase{kOutputEdit, "Edit", "dcm", {148, 28, 49, 21}, true}));

TEST_F(MainFormTest, TabOrderIsTheBarThenInputThenOutput) {
  std::vector<HWND> order;
  for (HWND child = GetWindow(form_.hwnd(), GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    order.push_back(child);
  }
  ASSERT_GE(order.size(), 3u);
  EXPECT_EQ(order[0], Control(kProgressBar1));
  EXPECT_EQ(order[1], Control(kInputEdit));
  EXPECT_EQ(order[2], Control(kOutputEdit));

  // The keyboard: the input field has the focus at the start; Tab goes to the output field and
  // back, passing over the bar and the button.
  EXPECT_EQ(GetFocus(), Control(kInputEdit));
  for (int id : {kOutputEdit, kInputEdit}) {
    PostMessageA(GetFocus(), WM_KEYDOWN, VK_TAB, 1);
    PostMessageA(GetFocus(), WM_KEYUP, VK_TAB, 0xC0000001);
    Pump();
    EXPECT_EQ(GetFocus(), Control(id));
  }
}

TEST_F(MainFormTest, BarRunsFromZeroToHundredAndStartsEmpty) {
  PBRANGE range = {};
  SendMessageA(Control(kProgressBar1), PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
  EXPECT_EQ(range.iLow, 0);
  EXPECT_EQ(range.iHigh, 100);
  EXPECT_EQ(SendMessageA(Control(kProgressBar1), PBM_GETPOS, 0, 0), 0);
}

TEST_F(MainFormTest, TextIsInTheFormFontAtItsHeight) {
  for (int id : {kLabel1, kLabel2, kInputEdit, kOutputEdit, kSpeedButton1}) {
    auto font = reinterpret_cast<HFONT>(SendMessageA(Control(id), WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr) << id;
    LOGFONTA logical = {};
    GetObjectA(font, sizeof logical, &logical);
    EXPECT_EQ(logical.lfHeight, Scaled(-11)) << id;
    EXPECT_EQ(logical.lfWeight, FW_NORMAL) << id;
  }
  // Whatever face the system gives, the captions are drawn whole in their labels.
  for (int id : {kLabel1, kLabel2}) {
    HWND label = Control(id);
    HDC dc = GetDC(label);
    HGDIOBJ previous =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(label, WM_GETFONT, 0, 0)));
    const std::string caption = TextOf(label);
    SIZE extent = {};
    GetTextExtentPoint32A(dc, caption.c_str(), static_cast<int>(caption.size()), &extent);
    SelectObject(dc, previous);
    ReleaseDC(label, dc);
    EXPECT_LE(extent.cx, ClientBoxOf(label).width) << caption;
  }
}

TEST_F(MainFormTest, QuestionButtonShowsTheDescriptionAndChangesNothing) {
  Type(kInputEdit, "jpg");
  BoxUser user(form_.hwnd());
  PostMessageA(Control(kSpeedButton1), BM_CLICK, 0, 0);
  Pump();
  const std::vector<BoxUser::Seen>& seen = user.Stop();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].contents.caption, kTitle);
  EXPECT_EQ(seen[0].contents.text,
            std::string("This is a simple file extension changer for Windows. It recursively "
                        "searches through subfolders. Use with extreme caution and at your own "
                        "risk. ") + EXTCHANGER_HOME_PAGE);
  EXPECT_EQ(seen[0].contents.icon, nullptr);
  EXPECT_EQ(seen[0].contents.buttons, (std::vector<BoxButton>{{IDOK, "OK"}}));
  EXPECT_FALSE(seen[0].owner_enabled);

  EXPECT_TRUE(IsWindowEnabled(form_.hwnd()));
  EXPECT_EQ(form_.Fields().input, "jpg");
  EXPECT_EQ(form_.Fields().output, "dcm");
  EXPECT_FALSE(ReadStored("Input").has_value());
}

// Two files and a folder dropped at once: a.img, b.IMG and the folder "sub" holding two more.
class MainFormDropTest : public MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    for (const char* name : {"a.img", "b.IMG", "c.txt", "sub/d.img", "sub/deeper/e.img"}) {
      dir_.WriteFile(name, name);
    }
  }

  std::vector<std::string> Dropped() const { return {dir_ / "a.img", dir_ / "b.IMG", dir_ / "sub"}; }
};

struct AnswerCase {
  const char* label;
  int answer;
  std::vector<const char*> present;  // afterwards
  std::vector<const char*> absent;
};

void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.label; }

class MainFormAnswerTest : public MainFormDropTest,
                           public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(MainFormAnswerTest, OneDropAsksOnceForEveryMatch) {
  const std::vector<BoxUser::Seen> seen = Drop(Dropped(), {GetParam().answer});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].contents.caption, "Confirm");
  EXPECT_EQ(seen[0].contents.text,
            "Do you REALLY want to convert 4 files changing the extension .IMG to have the "
            "extension .dcm?");
  EXPECT_FALSE(seen[0].owner_enabled);
  for (const char* name : GetParam().present) EXPECT_TRUE(dir_.Exists(name)) << name;
  for (const char* name : GetParam().absent) EXPECT_FALSE(dir_.Exists(name)) << name;
  EXPECT_TRUE(dir_.Exists("c.txt"));
  EXPECT_EQ(SendMessageA(Control(kProgressBar1), PBM_GETPOS, 0, 0), 0);
  EXPECT_TRUE(IsWindowEnabled(form_.hwnd()));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, MainFormAnswerTest,
    ::testing::Values(
        AnswerCase{"ok_renames",
                   IDOK,
                   {"a.dcm", "b.dcm", "sub/d.dcm", "sub/deeper/e.dcm"},
                   {"a.img", "b.IMG", "sub/d.img", "sub/deeper/e.img"}},
        AnswerCase{"cancel_leaves_all",
                   IDCANCEL,
                   {"a.img", "b.IMG", "sub/d.img", "sub/deeper/e.img"},
                   {"a.dcm", "b.dcm", "sub/d.dcm", "sub/deeper/e.dcm"}}),
    CaseLabel);

TEST_F(MainFormDropTest, SecondDropReadsTheFieldsAfresh) {
  ASSERT_EQ(Drop(Dropped()).size(), 1u);
  Type(kInputEdit, "DCM");
  Type(kOutputEdit, "");
  const std::vector<BoxUser::Seen> seen =
      Drop({dir_ / "a.dcm", dir_ / "sub", dir_ / "c.txt"}, {IDOK});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].contents.text,
            "Do you REALLY want to convert 3 files REMOVING the extension .DCM?");
  for (const char* name : {"a", "b.dcm", "c.txt", "sub/d", "sub/deeper/e"}) {
    EXPECT_TRUE(dir_.Exists(name)) << name;
  }
}

TEST_F(MainFormDropTest, DropWithoutMatchesSaysSoInThePlainBox) {
  Type(kInputEdit, "png");
  const std::vector<BoxUser::Seen> seen = Drop(Dropped());
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].contents.caption, kTitle);
  EXPECT_EQ(seen[0].contents.text, "Unable to find any files with the extension .PNG");
  EXPECT_EQ(seen[0].contents.icon, nullptr);
}

TEST_F(MainFormDropTest, NameLongerThanTheSystemBufferArrivesWhole) {
  // The drop's names are asked for by length first: a name beyond 259 bytes is passed on whole
  // (and here, as the system's ANSI calls cannot reach it, found as a file that does not match).
  const std::string long_name = dir_ / (std::string(300, 'x') + ".img");
  const std::vector<BoxUser::Seen> seen = Drop({long_name, dir_ / "a.img"}, {IDCANCEL});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].contents.text,
            "Do you REALLY want to convert 2 files changing the extension .IMG to have the "
            "extension .dcm?");
}

// What the bar showed on the screen at one moment of a run.
struct BarSnapshot {
  int position;
  int max;
  int width;
  // Pixels of the bar's middle row, inside its frame, that differ from its empty right end: the
  // filled part.
  int filled_pixels;
};

BarSnapshot SnapshotOf(HWND bar) {
  BarSnapshot snapshot{static_cast<int>(SendMessageA(bar, PBM_GETPOS, 0, 0)),
                       static_cast<int>(SendMessageA(bar, PBM_GETRANGE, FALSE, 0)), 0, 0};
  RECT client;
  GetClientRect(bar, &client);
  snapshot.width = client.right;
  HDC dc = GetDC(bar);
  const int row = client.bottom / 2;
  constexpr int kFrame = 3;
  const COLORREF empty = GetPixel(dc, client.right - kFrame, row);
  for (int x = kFrame; x < client.right - kFrame; ++x) {
    if (GetPixel(dc, x, row) != empty) ++snapshot.filled_pixels;
  }
  ReleaseDC(bar, dc);
  return snapshot;
}

// The real file system, with a look at the bar whenever the walk tests a path it was given.
// Each test takes longer than the bar waits between paints, so every file's step is painted.
class BarWatchingFileSystem : public FileSystem {
 public:
  PathKind KindOf(const std::string& path, std::string* error) override {
    if (bar != nullptr) snapshots.push_back(SnapshotOf(bar));
    Sleep(35);
    return real_.KindOf(path, error);
  }
  std::unique_ptr<Folder> OpenFolder(const std::string& dir_path, std::string* error) override {
    return real_.OpenFolder(dir_path, error);
  }
  bool Exists(const std::string& path) override { return real_.Exists(path); }
  bool Rename(const std::string& path, const std::string& new_path, std::string* error) override {
    return real_.Rename(path, new_path, error);
  }

  HWND bar = nullptr;
  std::vector<BarSnapshot> snapshots;

 private:
  Win32FileSystem real_;
};

TEST(MainFormProgressTest, BarIsPaintedWhilePassesRunAndEmptyAfter) {
  DropQuit();
  TempDir dir;
  for (const char* name : {"a.img", "b.IMG", "sub/d.img", "sub/deeper/e.img"}) dir.WriteFile(name);
  testing::FakeRegistry registry;
  BarWatchingFileSystem file_system;
  MainForm form(registry, file_system, kTitle);
  ASSERT_TRUE(form.Create(GetModuleHandleA(nullptr)));
  form.Show(SW_SHOWNORMAL);
  UpdateWindow(form.hwnd());
  file_system.bar = GetDlgItem(form.hwnd(), kProgressBar1);

  BoxUser user(form.hwnd());
  form.ProcessStringList({dir / "a.img", dir / "b.IMG", dir / "sub"});
  ASSERT_EQ(user.Stop().size(), 1u);

  // The folder is tested after the two files, in each pass: 2 of 100 while counting, 2 of the
  // 4 matches while renaming, when half the bar is filled on the screen.
  ASSERT_EQ(file_system.snapshots.size(), 6u);
  const BarSnapshot& counting = file_system.snapshots[2];
  EXPECT_EQ(counting.position, 2);
  EXPECT_EQ(counting.max, 100);
  const BarSnapshot& renaming = file_system.snapshots[5];
  EXPECT_EQ(renaming.position, 2);
  EXPECT_EQ(renaming.max, 4);
  EXPECT_GT(renaming.filled_pixels, renaming.width / 4);
  EXPECT_LT(renaming.filled_pixels, renaming.width * 3 / 4);

  const BarSnapshot after = SnapshotOf(file_system.bar);
  EXPECT_EQ(after.position, 0);
  EXPECT_EQ(after.filled_pixels, 0);
  EXPECT_TRUE(dir.Exists("sub/deeper/e.dcm"));
  DestroyWindow(form.hwnd());
  DropQuit();
}

struct CloseCase {
  const char* label;
  const char* input;
  const char* output;
};

void PrintTo(const CloseCase& c, std::ostream* out) { *out << c.label; }

class MainFormCloseTest : public MainFormTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(MainFormCloseTest, StoresTheFieldsAsTyped) {
  Type(kInputEdit, GetParam().input);
  Type(kOutputEdit, GetParam().output);
  EXPECT_TRUE(Close().empty());
  EXPECT_FALSE(IsWindow(form_.hwnd()));
  EXPECT_TRUE(quit_);
  EXPECT_EQ(ReadStored("Input"), Sz(GetParam().input));
  EXPECT_EQ(ReadStored("Output"), Sz(GetParam().output));
}

INSTANTIATE_TEST_SUITE_P(
    Fields, MainFormCloseTest,
    ::testing::Values(CloseCase{"defaults", "img", "dcm"},
                      CloseCase{"blanks_and_case_kept", " Tar.GZ ", "a b"},
                      CloseCase{"dot_kept", ".JPEG", ".jpg"},
                      CloseCase{"empty_output_stored", "bak", ""},
                      CloseCase{"both_empty", "", ""}),
    CaseLabel);

// The store refuses a value: the error box, and the window stays open and working; the next
// close tries the whole save again.
class MainFormFailingCloseTest : public ::testing::Test {
 protected:
  void SetUp() override { DropQuit(); }
  void TearDown() override {
    if (form_.hwnd() != nullptr) DestroyWindow(form_.hwnd());
    DropQuit();
  }

  void Pump() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) continue;
      if (form_.HandleDialogKeys(&message)) continue;
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }

  testing::FakeRegistry registry_;
  Win32FileSystem file_system_;
  MainForm form_{registry_, file_system_, kTitle};
};

TEST_F(MainFormFailingCloseTest, ErrorBoxKeepsTheWindowOpenAndTheNextCloseRetries) {
  ASSERT_TRUE(form_.Create(GetModuleHandleA(nullptr)));
  form_.Show(SW_SHOWNORMAL);
  SetWindowTextA(GetDlgItem(form_.hwnd(), kInputEdit), "raw");
  registry_.failing_writes = {"Output"};
  {
    BoxUser user(form_.hwnd());
    PostMessageA(form_.hwnd(), WM_CLOSE, 0, 0);
    Pump();
    const std::vector<BoxUser::Seen>& seen = user.Stop();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].contents.caption, kTitle);
    // The message ends in an apostrophe: no full stop is added.
    EXPECT_EQ(seen[0].contents.text, "Failed to set data for 'Output'");
    EXPECT_EQ(seen[0].contents.icon, LoadIcon(nullptr, IDI_HAND));
    EXPECT_EQ(seen[0].contents.buttons, (std::vector<BoxButton>{{IDOK, "OK"}}));
    EXPECT_FALSE(seen[0].owner_enabled);
  }
  ASSERT_TRUE(IsWindow(form_.hwnd()));
  EXPECT_TRUE(IsWindowVisible(form_.hwnd()));
  EXPECT_TRUE(IsWindowEnabled(form_.hwnd()));

  registry_.failing_writes.clear();
  registry_.calls.clear();
  {
    BoxUser user(form_.hwnd());
    PostMessageA(form_.hwnd(), WM_CLOSE, 0, 0);
    Pump();
    EXPECT_TRUE(user.Stop().empty());
  }
  EXPECT_FALSE(IsWindow(form_.hwnd()));
  EXPECT_EQ(registry_.calls, (std::vector<std::string>{"write Input", "write Output"}));
  EXPECT_EQ(registry_.values["Input"].data, std::string("raw", 4));
  EXPECT_EQ(registry_.values["Output"].data, std::string("dcm", 4));
}

// The real registry, where another program deletes the key between our open and our write, so
// that RegSetValueExA itself fails; once only.
class KeyDeletedUnderTheSave : public RegistryRoot {
 public:
  std::unique_ptr<RegistryKey> OpenKeyWithCreate(std::string_view path) override {
    std::unique_ptr<RegistryKey> key = real_.OpenKeyWithCreate(path);
    if (delete_next_) {
      delete_next_ = false;
      RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Morlan");
      RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Morlan");
    }
    return key;
  }

 private:
  Win32Registry real_;
  bool delete_next_ = true;
};

TEST(MainFormRealFailingCloseTest, KeyDeletedWhileSavingShowsTheBoxAndTheNextCloseStores) {
  DropQuit();
  PrivateCurrentUser current_user;
  ASSERT_TRUE(current_user.overridden());
  KeyDeletedUnderTheSave registry;
  Win32FileSystem file_system;
  MainForm form(registry, file_system, kTitle);
  ASSERT_TRUE(form.Create(GetModuleHandleA(nullptr)));
  form.Show(SW_SHOWNORMAL);
  SetWindowTextA(GetDlgItem(form.hwnd(), kOutputEdit), " Bak ");
  for (bool first : {true, false}) {
    BoxUser user(form.hwnd());
    PostMessageA(form.hwnd(), WM_CLOSE, 0, 0);
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message != WM_QUIT) DispatchMessageA(&message);
    }
    const std::vector<BoxUser::Seen>& seen = user.Stop();
    if (first) {
      ASSERT_EQ(seen.size(), 1u);
      EXPECT_EQ(seen[0].contents.text, "Failed to set data for 'Input'");
      EXPECT_EQ(seen[0].contents.icon, LoadIcon(nullptr, IDI_HAND));
      ASSERT_TRUE(IsWindow(form.hwnd()));
      EXPECT_TRUE(IsWindowVisible(form.hwnd()));
      EXPECT_TRUE(IsWindowEnabled(form.hwnd()));
    } else {
      EXPECT_TRUE(seen.empty());
      EXPECT_FALSE(IsWindow(form.hwnd()));
    }
  }
  EXPECT_EQ(ReadStored("Input"), Sz("img"));
  EXPECT_EQ(ReadStored("Output"), Sz(" Bak "));
  DropQuit();
}

// The settings key can be neither opened nor created: the defaults at start, with no box, a
// window that takes drops, and a close that shows nothing, ends the window and stores nothing.
TEST(MainFormUnopenableKeyTest, StartsWithTheDefaultsTakesDropsAndClosesSilently) {
  DropQuit();
  PrivateCurrentUser current_user(REG_OPTION_VOLATILE);
  ASSERT_TRUE(current_user.overridden());
  HKEY key;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Morlan", 0, nullptr,
                            REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_CHILD_MUST_BE_VOLATILE);
  TempDir dir;
  dir.WriteFile("a.img", "a.img");
  Win32Registry registry;
  Win32FileSystem file_system;
  MainForm form(registry, file_system, kTitle);
  bool quit = false;
  const auto pump = [&] {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        quit = true;
        continue;
      }
      DispatchMessageA(&message);
    }
  };

  StartMode mode = StartMode::kCommandLineDone;
  int exit_code = 0;
  {
    BoxUser user(nullptr);
    mode = StartMainForm(form, GetModuleHandleA(nullptr), registry, {},
                         [](const PathList&, const ExtensionFields&) {
                           ADD_FAILURE();
                           return 0;
                         },
                         SW_SHOWNORMAL, &exit_code);
    EXPECT_TRUE(user.Stop().empty());
  }
  EXPECT_EQ(mode, StartMode::kWindow);
  ASSERT_NE(form.hwnd(), nullptr);
  EXPECT_TRUE(IsWindowVisible(form.hwnd()));
  EXPECT_EQ(TextOf(GetDlgItem(form.hwnd(), kInputEdit)), "img");
  EXPECT_EQ(TextOf(GetDlgItem(form.hwnd(), kOutputEdit)), "dcm");
  EXPECT_NE(GetWindowLongA(form.hwnd(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0);

  {
    BoxUser user(form.hwnd(), {IDOK});
    PostMessageA(form.hwnd(), WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({dir / "a.img"})),
                 0);
    pump();
    const std::vector<BoxUser::Seen>& seen = user.Stop();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].contents.caption, "Confirm");
  }
  EXPECT_FALSE(dir.Exists("a.img"));
  EXPECT_EQ(dir.ReadFile("a.dcm"), "a.img");

  {
    BoxUser user(form.hwnd());
    PostMessageA(form.hwnd(), WM_CLOSE, 0, 0);
    pump();
    EXPECT_TRUE(user.Stop().empty());
  }
  EXPECT_FALSE(IsWindow(form.hwnd()));
  EXPECT_TRUE(quit);
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Morlan", 0, KEY_READ, &key),
            ERROR_FILE_NOT_FOUND);
  DropQuit();
}

// Start-up with a stored value that is not text: the error box, then the window, which is no drop
// target this time.
TEST(MainFormStartTest, SettingsErrorShowsTheBoxThenTheWindowWithoutDrops) {
  testing::FakeRegistry registry;
  registry.key_exists = true;
  registry.Set("Input", kRegDword, std::string(4, '\0'));
  Win32FileSystem file_system;
  MainForm form(registry, file_system, kTitle);
  std::vector<BoxUser::Seen> seen;
  StartMode mode = StartMode::kCommandLineDone;
  int exit_code = 0;
  {
    BoxUser user(nullptr);
    mode = StartMainForm(form, GetModuleHandleA(nullptr), registry, {},
                         [](const PathList&, const ExtensionFields&) {
                           ADD_FAILURE();
                           return 0;
                         },
                         SW_SHOWNORMAL, &exit_code);
    seen = user.Stop();
  }
  EXPECT_EQ(mode, StartMode::kWindowWithoutDrops);
  EXPECT_EQ(GetPropA(form.hwnd(), kOleDropTargetProperty), nullptr);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].contents.caption, kTitle);
  EXPECT_EQ(seen[0].contents.text, "Invalid data type for 'Input'");
  EXPECT_EQ(seen[0].contents.icon, LoadIcon(nullptr, IDI_HAND));
  ASSERT_NE(form.hwnd(), nullptr);
  EXPECT_TRUE(IsWindowVisible(form.hwnd()));
  EXPECT_EQ(GetWindowLongA(form.hwnd(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0);
  EXPECT_EQ(TextOf(GetDlgItem(form.hwnd(), kInputEdit)), "img");
  EXPECT_EQ(TextOf(GetDlgItem(form.hwnd(), kOutputEdit)), "dcm");
}

// The same start with arguments: the settings error skips the command-line run, and the window
// opens instead.
TEST(MainFormStartTest, SettingsErrorWithArgumentsOpensTheWindowInstead) {
  testing::FakeRegistry registry;
  registry.key_exists = true;
  registry.Set("Input", kRegSz, "tif");
  registry.Set("Output", kRegDword, std::string(4, '\0'));
  Win32FileSystem file_system;
  MainForm form(registry, file_system, kTitle);
  BoxUser user(nullptr);
  bool ran = false;
  int exit_code = 0;
  const StartMode mode =
      StartMainForm(form, GetModuleHandleA(nullptr), registry, {"C:\\nowhere"},
                    [&](const PathList&, const ExtensionFields&) {
                      ran = true;
                      return 0;
                    },
                    SW_SHOWNORMAL, &exit_code);
  EXPECT_EQ(user.Stop().size(), 1u);
  EXPECT_EQ(mode, StartMode::kWindowWithoutDrops);
  EXPECT_FALSE(ran);
  ASSERT_NE(form.hwnd(), nullptr);
  EXPECT_TRUE(IsWindowVisible(form.hwnd()));
  EXPECT_EQ(GetWindowLongA(form.hwnd(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0);
  // The input was read before the output failed.
  EXPECT_EQ(TextOf(GetDlgItem(form.hwnd(), kInputEdit)), "tif");
}

TEST(MainFormStartTest, StoredPairFillsTheFieldsAndTheWindowTakesDrops) {
  testing::FakeRegistry registry;
  registry.key_exists = true;
  registry.Set("Input", kRegSz, "jpeg");
  registry.Set("Output", kRegSz, "jpg");
  Win32FileSystem file_system;
  MainForm form(registry, file_system, kTitle);
  int exit_code = 0;
  const StartMode mode = StartMainForm(form, GetModuleHandleA(nullptr), registry, {},
                                       [](const PathList&, const ExtensionFields&) { return 0; },
                                       SW_SHOWNORMAL, &exit_code);
  EXPECT_EQ(mode, StartMode::kWindow);
  EXPECT_NE(GetWindowLongA(form.hwnd(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0);
  EXPECT_NE(GetPropA(form.hwnd(), kOleDropTargetProperty), nullptr);
  EXPECT_EQ(TextOf(GetDlgItem(form.hwnd(), kInputEdit)), "jpeg");
  EXPECT_EQ(TextOf(GetDlgItem(form.hwnd(), kOutputEdit)), "jpg");
}

struct ShowCase {
  const char* label;
  int show_command;
  bool form_visible;
  bool form_maximised;
  bool application_minimised;
};

void PrintTo(const ShowCase& c, std::ostream* out) { *out << c.label; }

class MainFormShowTest : public ::testing::TestWithParam<ShowCase> {};

TEST_P(MainFormShowTest, FollowsTheStartsShowCommand) {
  const ShowCase& c = GetParam();
  testing::FakeRegistry registry;
  Win32FileSystem file_system;
  MainForm form(registry, file_system, kTitle);
  ASSERT_TRUE(form.Create(GetModuleHandleA(nullptr)));
  form.Show(c.show_command);
  EXPECT_EQ(IsWindowVisible(form.hwnd()) != 0, c.form_visible);
  EXPECT_EQ(IsZoomed(form.hwnd()) != 0, c.form_maximised);
  EXPECT_TRUE(IsWindowVisible(form.application_window()));
  EXPECT_EQ(IsIconic(form.application_window()) != 0, c.application_minimised);
  if (c.application_minimised) {
    // The user restores the application from its taskbar button: the form appears, not
    // maximised.
    SendMessageA(form.application_window(), WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_TRUE(IsWindowVisible(form.hwnd()));
    EXPECT_FALSE(IsZoomed(form.hwnd()));
    EXPECT_FALSE(IsIconic(form.hwnd()));
  }
}

INSTANTIATE_TEST_SUITE_P(
    ShowCommands, MainFormShowTest,
    ::testing::Values(ShowCase{"normal", SW_SHOWNORMAL, true, false, false},
                      ShowCase{"default", SW_SHOWDEFAULT, true, false, false},
                      ShowCase{"minimised_other", SW_SHOWMINIMIZED, true, false, false},
                      ShowCase{"maximised", SW_SHOWMAXIMIZED, true, true, false},
                      ShowCase{"minimised_not_active", SW_SHOWMINNOACTIVE, false, false, true}),
    CaseLabel);

}  // namespace
}  // namespace extchanger
