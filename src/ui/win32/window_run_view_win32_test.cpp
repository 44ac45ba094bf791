// The bar and the window's answers to other programs while a drop's run goes on, on the live main
// form in this process with real folders. Another thread plays the user at the boxes.
// Needs a display: under Wine, run the tests under xvfb-run.
#include "ui/win32/window_run_view_win32.h"

#include <commctrl.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "testing/box_helper_win32.h"
#include "testing/fake_registry.h"
#include "testing/temp_dir.h"
#include "testing/window_test_support_win32.h"
#include "ui/win32/main_form_win32.h"

namespace extchanger {
namespace {

using testing::BarSnapshot;
using testing::DiscardQuit;
using testing::SlowFileSystem;
using testing::SnapshotOf;
using testing::TempDir;

// Answers each box of this process with OK from another thread, after `on_box` has looked at it.
class BoxAnswerer {
 public:
  explicit BoxAnswerer(std::function<void(HWND)> on_box)
      : on_box_(std::move(on_box)), thread_([this] { Play(); }) {}
  ~BoxAnswerer() { Stop(); }

  // Waits for the thread; returns how many boxes it answered.
  int Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return answered_;
  }

 private:
  void Play() {
    while (!stop_) {
      HWND box = testing::WaitForBox(GetCurrentProcessId(), 50);
      if (box == nullptr) continue;
      on_box_(box);
      testing::PressButton(box, IDOK);
      ++answered_;
      while (IsWindow(box) && IsWindowVisible(box)) Sleep(10);
    }
  }

  std::function<void(HWND)> on_box_;
  std::atomic<bool> stop_ = false;
  int answered_ = 0;
  std::thread thread_;
};

class RunViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DiscardQuit();
    ASSERT_TRUE(form_.Create(GetModuleHandleA(nullptr)));
    form_.Show(SW_SHOWNORMAL);
    UpdateWindow(form_.hwnd());
    bar_ = GetDlgItem(form_.hwnd(), kProgressBar1);
  }

  void TearDown() override {
    if (form_.hwnd() != nullptr) DestroyWindow(form_.hwnd());
    DiscardQuit();
  }

  TempDir dir_;
  testing::FakeRegistry registry_;
  SlowFileSystem file_system_;
  MainForm form_{registry_, file_system_, "Extchanger"};
  HWND bar_ = nullptr;
};

// 30 files given one by one, each tested late enough for the bar to be painted after each, then
// a folder of 80 more walked at full speed: the bar is painted part-filled when the folder comes,
// whatever it showed last of the folder's files, the screen shows it empty when the Confirm box
// opens and after the run.
TEST_F(RunViewTest, BarOnTheScreenIsExactAtTheEndOfEachPass) {
  PathList paths;
  for (int i = 0; i < 30; ++i) {
    const std::string name = "given" + std::to_string(i) + ".img";
    dir_.WriteFile(name);
    paths.push_back(dir_ / name);
  }
  for (int i = 0; i < 80; ++i) dir_.WriteFile("folder/f" + std::to_string(i) + ".img");
  paths.push_back(dir_ / "folder");
  file_system_.delay_ms = 35;
  std::vector<BarSnapshot> when_folder_came;
  file_system_.on_test = [&](const std::string& path) {
    if (path == dir_ / "folder") when_folder_came.push_back(SnapshotOf(bar_));
  };
  std::vector<BarSnapshot> at_box;
  BoxAnswerer answerer([&](HWND) { at_box.push_back(SnapshotOf(bar_)); });

  form_.ProcessStringList(paths);
  ASSERT_EQ(answerer.Stop(), 1);

  ASSERT_EQ(when_folder_came.size(), 2u);
  EXPECT_EQ(when_folder_came[0].position, 30);
  EXPECT_EQ(when_folder_came[0].max, 100);
  EXPECT_GT(when_folder_came[0].filled_pixels, 0);
  EXPECT_EQ(when_folder_came[1].position, 30);
  EXPECT_EQ(when_folder_came[1].max, 110);
  EXPECT_GT(when_folder_came[1].filled_pixels, 0);
  ASSERT_EQ(at_box.size(), 1u);
  EXPECT_EQ(at_box[0].position, 0);
  EXPECT_EQ(at_box[0].max, 100);  // the count becomes Max once the user has confirmed
  EXPECT_EQ(at_box[0].filled_pixels, 0);
  const BarSnapshot after = SnapshotOf(bar_);
  EXPECT_EQ(after.position, 0);
  EXPECT_EQ(after.filled_pixels, 0);
  EXPECT_TRUE(dir_.Exists("folder/f79.dcm"));
}

// Another program (here another thread) sends the window WM_NULL, as programs do to see whether
// it still answers, while both passes of a drop go on: the probes are answered within 200 ms.
TEST_F(RunViewTest, WindowAnswersSentMessagesDuringBothPasses) {
  constexpr int kFiles = 300;
  PathList paths;
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "f" + std::to_string(i) + ".img";
    dir_.WriteFile(name);
    paths.push_back(dir_ / name);
  }
  file_system_.delay_ms = 2;

  struct Probe {
    int pass;  // 1 counting, 2 renaming
    bool answered;
  };
  std::vector<Probe> probes;
  std::atomic<bool> run_over = false;
  HWND form = form_.hwnd();
  std::thread prober([&] {
    while (!run_over) {
      const int before = file_system_.paths_tested;
      DWORD_PTR result = 0;
      const bool answered =
          SendMessageTimeoutA(form, WM_NULL, 0, 0, SMTO_NORMAL, 200, &result) != 0;
      const int after = file_system_.paths_tested;
      // Only probes sent and answered (or not) well inside one pass count.
      for (int pass : {1, 2}) {
        const int first = (pass - 1) * kFiles + 1;
        const int last = pass * kFiles - 1;
        if (before >= first && after <= last) probes.push_back({pass, answered});
      }
      Sleep(20);
    }
  });
  BoxAnswerer answerer([](HWND) {});

  form_.ProcessStringList(paths);
  run_over = true;
  prober.join();
  ASSERT_EQ(answerer.Stop(), 1);

  // A window that looks at its queue every second answers about one probe in five in time; one
  // that looks every 100 ms answers them all, but on a loaded machine its thread may be held
  // back now and then, so three in four must be answered.
  for (int pass : {1, 2}) {
    int sent = 0;
    int answered = 0;
    for (const Probe& probe : probes) {
      if (probe.pass != pass) continue;
      ++sent;
      if (probe.answered) ++answered;
    }
    EXPECT_GE(sent, 4) << "pass " << pass;
    EXPECT_GE(answered * 4, sent * 3) << answered << " of " << sent << " in pass " << pass;
  }
  EXPECT_TRUE(dir_.Exists("f299.dcm"));
}

}  // namespace
}  // namespace extchanger
