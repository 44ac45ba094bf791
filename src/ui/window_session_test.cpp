// The window session over a recording window and a recording view, with real runs and undos on
// this system's files and journals in temp folders: what the window may do while a run or an undo
// works, the close that waits for its end and then stores, the drop that holds the session until
// its run is over, the undo menu's item after each kind of work, and what a close makes of the
// store's answers.
#include "ui/window_session.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/run_texts.h"
#include "testing/fake_registry.h"
#include "testing/fake_run_view.h"
#include "testing/temp_dir.h"
#include "ui/undo_texts.h"
#include "undo/journal_writer.h"
#include "undo/undo.h"

#ifdef _WIN32
#include "core/file_system_win32.h"
#include "undo/journal_store_win32.h"
#include "undo/undo_win32.h"
#else
#include "core/file_system_posix.h"
#include "undo/journal_store_posix.h"
#include "undo/undo_posix.h"
#endif

namespace extchanger {

void PrintTo(const UndoMenuItem& item, std::ostream* out) {
  *out << '"' << item.text << '"' << (item.enabled ? "" : " (greyed)");
}

namespace {

using testing::FakeRegistry;
using testing::FakeRunView;
using testing::TempDir;

#ifdef _WIN32
using SystemFileSystem = Win32FileSystem;
using SystemUndoFileSystem = Win32UndoFileSystem;
using SystemJournalStore = Win32JournalStore;
#else
using SystemFileSystem = PosixFileSystem;
using SystemUndoFileSystem = PosixUndoFileSystem;
using SystemJournalStore = PosixJournalStore;
#endif

// The window as the session sees it: the fields the test sets, and what the session asked of it.
class RecordingWindow : public SessionWindow {
 public:
  ExtensionFields Fields() const override { return fields; }
  void RepeatClose() override { ++closes_repeated; }
  void ShowSaveError(const std::string& message) override { save_errors.push_back(message); }

  ExtensionFields fields;
  int closes_repeated = 0;
  std::vector<std::string> save_errors;
};

// The boxes of a run or an undo, recorded; while its question is open, `while_asking` plays what
// reaches the window meanwhile, as the boxes let the window's events through.
class ViewWithOpenQuestion : public FakeRunView {
 public:
  bool Confirm(const std::string& text) override {
    if (while_asking) while_asking();
    return FakeRunView::Confirm(text);
  }

  std::function<void()> while_asking;
};

// What the session is busy with.
enum class Work { kRun, kUndo };

class WindowSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.WriteFile("d/a.img", "a");
    dir_.WriteFile("d/b.img", "b");
    session_.set_journal(&journal_);
  }

  PathList Dropped() const { return {dir_ / "d"}; }

  // A run over "d", or the undo of one made first, shown in `view_`.
  void Do(Work work) {
    if (work == Work::kUndo) {
      FakeRunView earlier_run;
      session_.Run(Dropped(), earlier_run);
    }
    if (work == Work::kRun) {
      session_.Run(Dropped(), view_);
    } else {
      session_.Undo(view_);
    }
  }

  TempDir dir_;
  TempDir journal_dir_;
  RecordingWindow window_;
  FakeRegistry registry_;
  SystemFileSystem file_system_;
  SystemUndoFileSystem undo_files_;
  JournalWriter journal_{std::make_unique<SystemJournalStore>(journal_dir_ / "undo"),
                         kWindowUndoCommand};
  WindowSession session_{window_, registry_, file_system_, undo_files_};
  ViewWithOpenQuestion view_;
};

struct WorkCase {
  const char* label;
  Work work;
  // A name the work leaves in "d" once it is over.
  const char* name_after;
};

void PrintTo(const WorkCase& test, std::ostream* out) { *out << test.label; }

class WindowSessionWorkTest : public WindowSessionTest,
                              public ::testing::WithParamInterface<WorkCase> {};

// While its question is open, the window takes no drop and opens no menu; after, it does again.
TEST_P(WindowSessionWorkTest, NoDropAndNoMenuWhileTheWorkGoesOn) {
  std::vector<bool> takes_drops;
  std::vector<bool> drop_begun;
  std::vector<std::optional<UndoMenuItem>> menus;
  view_.while_asking = [&] {
    takes_drops.push_back(session_.TakesDrops());
    drop_begun.push_back(session_.BeginDrop({dir_ / "d/a.img"}));
    menus.push_back(session_.UndoMenu());
  };
  Do(GetParam().work);

  EXPECT_EQ(takes_drops, std::vector<bool>{false});
  EXPECT_EQ(drop_begun, std::vector<bool>{false});
  EXPECT_EQ(menus, std::vector<std::optional<UndoMenuItem>>{std::nullopt});
  EXPECT_TRUE(dir_.Exists(std::string("d/") + GetParam().name_after));
  EXPECT_TRUE(session_.TakesDrops());
  EXPECT_TRUE(session_.UndoMenu().has_value());
}

// A close asked for while the question is open stores nothing and keeps the window open; the
// session asks for it again at the end of the work, and that close stores the fields.
TEST_P(WindowSessionWorkTest, ACloseMeanwhileWaitsForTheEndAndThenStores) {
  window_.fields = ExtensionFields{"img", "dcm"};
  std::vector<bool> closes;
  std::vector<std::string> calls_then;
  view_.while_asking = [&] {
    closes.push_back(session_.RequestClose());
    calls_then = registry_.calls;
    EXPECT_EQ(window_.closes_repeated, 0);
  };
  Do(GetParam().work);

  EXPECT_EQ(closes, std::vector<bool>{false});
  EXPECT_TRUE(calls_then.empty()) << "stored while the work went on";
  EXPECT_TRUE(dir_.Exists(std::string("d/") + GetParam().name_after)) << "the work was cut short";
  EXPECT_EQ(window_.closes_repeated, 1);

  EXPECT_TRUE(session_.RequestClose());
  EXPECT_EQ(registry_.calls, (std::vector<std::string>{"write Input", "write Output"}));
  EXPECT_EQ(registry_.values["Input"].data, std::string("img", 4));
  EXPECT_EQ(registry_.values["Output"].data, std::string("dcm", 4));
  EXPECT_TRUE(window_.save_errors.empty());
  EXPECT_EQ(window_.closes_repeated, 1) << "asked for again once only";
}

INSTANTIATE_TEST_SUITE_P(Work, WindowSessionWorkTest,
                         ::testing::Values(WorkCase{"Run", Work::kRun, "a.dcm"},
                                           WorkCase{"Undo", Work::kUndo, "a.img"}),
                         [](const auto& test_info) { return std::string(test_info.param.label); });

// Between a drop's arrival and its run the window may let its events through: the session holds
// drops, the menu and the close from the arrival on, and lets them go at the end of the run.
TEST_F(WindowSessionTest, ADropHoldsTheSessionFromItsArrivalToTheEndOfItsRun) {
  EXPECT_FALSE(session_.BeginDrop({})) << "nothing dropped";
  EXPECT_TRUE(session_.TakesDrops());

  ASSERT_TRUE(session_.BeginDrop(Dropped()));
  EXPECT_FALSE(session_.TakesDrops());
  EXPECT_FALSE(session_.BeginDrop(Dropped()));
  EXPECT_EQ(session_.UndoMenu(), std::nullopt);
  EXPECT_FALSE(session_.RequestClose());
  EXPECT_TRUE(registry_.calls.empty());

  session_.Run(Dropped(), view_);
  EXPECT_EQ(view_.confirmations.size(), 1u);
  EXPECT_TRUE(dir_.Exists("d/a.dcm"));
  EXPECT_TRUE(session_.TakesDrops());
  EXPECT_EQ(window_.closes_repeated, 1);
}

// What the user does before opening the menu.
enum class Step { kRunOk, kRunCancelled, kUndoOk, kUndoCancelled };

struct MenuCase {
  const char* label;
  std::vector<Step> steps;
  UndoMenuItem item;
};

void PrintTo(const MenuCase& test, std::ostream* out) { *out << test.label; }

class WindowSessionMenuTest : public WindowSessionTest,
                              public ::testing::WithParamInterface<MenuCase> {};

TEST_P(WindowSessionMenuTest, TheItemCountsTheRunToTakeBackAndIsGreyedWithoutOne) {
  for (const Step step : GetParam().steps) {
    view_.AnswerNext(step == Step::kRunOk || step == Step::kUndoOk);
    if (step == Step::kRunOk || step == Step::kRunCancelled) {
      session_.Run(Dropped(), view_);
    } else {
      session_.Undo(view_);
    }
  }
  EXPECT_EQ(session_.UndoMenu(), GetParam().item);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, WindowSessionMenuTest,
    ::testing::Values(
        MenuCase{"NothingRunYet", {}, {"Undo last conversion", false}},
        MenuCase{"AfterARun", {Step::kRunOk}, {"Undo last conversion (2 files)", true}},
        // Nothing was renamed, so the run left no journal.
        MenuCase{"AfterACancelledRun", {Step::kRunCancelled}, {"Undo last conversion", false}},
        MenuCase{"AfterAnUndo", {Step::kRunOk, Step::kUndoOk}, {"Undo last conversion", false}},
        MenuCase{"AfterACancelledUndo",
                 {Step::kRunOk, Step::kUndoCancelled},
                 {"Undo last conversion (2 files)", true}}),
    [](const auto& test_info) { return std::string(test_info.param.label); });

// The undo asks first, in the words of the window's question, and gives the names back.
TEST_F(WindowSessionTest, TheUndoAsksThenTakesTheLastRunBack) {
  FakeRunView run_view;
  session_.Run(Dropped(), run_view);
  ASSERT_TRUE(dir_.Exists("d/a.dcm"));

  const std::optional<RunToUndo> run = FindRunToUndo(journal_.store());
  ASSERT_TRUE(run.has_value());

  session_.Undo(view_);
  EXPECT_EQ(view_.confirmations, std::vector<std::string>{WindowUndoQuestion(*run)});
  EXPECT_EQ(dir_.ReadFile("d/a.img"), "a");
  EXPECT_EQ(dir_.ReadFile("d/b.img"), "b");
  EXPECT_EQ(view_.messages, std::vector<std::string>{UndoDoneText(2)});
}

// After three runs each undo's question names its own run: the files, the extensions and the
// folder, then when it was made.
TEST_F(WindowSessionTest, EachUndoAsksAboutItsOwnRun) {
  dir_.WriteFile("e/c.img");
  dir_.WriteFile("f/g/d.dcm");
  FakeRunView run_view;
  session_.Run(Dropped(), run_view);
  session_.Run({dir_ / "e/c.img"}, run_view);
  window_.fields = ExtensionFields{"dcm", ""};
  session_.Run({dir_ / "f"}, run_view);

  for (int undo = 0; undo < 3; ++undo) session_.Undo(view_);
  const std::string made = ", made on ";
  const std::vector<std::string> expected = {
      "Do you REALLY want to take back the conversion of 1 file from .DCM to no extension in " +
          (dir_.path() / "f" / "g").string() + made,
      "Do you REALLY want to take back the conversion of 1 file from .IMG to .dcm in " +
          dir_ / "e" + made,
      "Do you REALLY want to take back the conversion of 2 files from .IMG to .dcm in " +
          dir_ / "d" + made,
  };
  ASSERT_EQ(view_.confirmations.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(view_.confirmations[i].substr(0, expected[i].size()), expected[i]);
    EXPECT_TRUE(view_.confirmations[i].ends_with("?")) << view_.confirmations[i];
  }
  EXPECT_EQ(view_.messages,
            (std::vector<std::string>{UndoDoneText(1), UndoDoneText(1), UndoDoneText(2)}));
  EXPECT_TRUE(dir_.Exists("f/g/d.dcm"));
  EXPECT_TRUE(dir_.Exists("e/c.img"));
  EXPECT_TRUE(dir_.Exists("d/a.img"));
}

// A view that does what the user does at one point of a pass.
class ViewThatActs : public FakeRunView {
 public:
  void ShowProgress(const ProgressBar& bar, const PassStatus& status) override {
    FakeRunView::ShowProgress(bar, status);
    if (act && status.count_only == in_count && status.files_visited == at_file) {
      act();
      act = nullptr;
    }
  }

  bool in_count = true;
  std::uint64_t at_file = 0;
  std::function<void()> act;
};

// What stops a run, and when.
enum class Stopper { kEsc, kClose };

struct StopCase {
  const char* label;
  Stopper stopper;
  bool in_count;
};

void PrintTo(const StopCase& test, std::ostream* out) { *out << test.label; }

class WindowSessionStopTest : public WindowSessionTest,
                              public ::testing::WithParamInterface<StopCase> {};

// Esc or a close stops a run after the file in hand. While it counts nothing is renamed and
// nothing asked; while it renames, the files renamed by then stay renamed, a box says how many
// and how Undo takes them back, and Undo takes back exactly those. A close then closes.
TEST_P(WindowSessionStopTest, TheRunEndsAfterTheFileInHand) {
  const StopCase& c = GetParam();
  session_.set_menu_entry(kApplicationsMenuEntry);
  // Renames are made in batches behind their journal records, and those of a batch not yet
  // begun are given up at a stop: enough files for a batch or two to be made first.
  const int kFiles = 600;
  const auto name = [](int i, const char* ext) { return "e/f" + std::to_string(i) + ext; };
  for (int i = 0; i < kFiles; ++i) dir_.WriteFile(name(i, ".img"));
  ViewThatActs view;
  view.in_count = c.in_count;
  view.at_file = 400;
  view.act = [&] {
    if (c.stopper == Stopper::kEsc) {
      session_.RequestStop();
    } else {
      EXPECT_FALSE(session_.RequestClose());
    }
  };
  session_.Run({dir_ / "e"}, view);

  int renamed = 0;
  for (int i = 0; i < kFiles; ++i) renamed += dir_.Exists(name(i, ".dcm"));
  EXPECT_EQ(view.act, nullptr) << "the run never got there";
  EXPECT_EQ(window_.closes_repeated, c.stopper == Stopper::kClose ? 1 : 0);
  const std::optional<RunToUndo> journal_run = FindRunToUndo(journal_.store());
  if (c.in_count) {
    EXPECT_EQ(renamed, 0);
    EXPECT_TRUE(view.confirmations.empty());
    EXPECT_TRUE(view.messages.empty());
    EXPECT_FALSE(journal_run.has_value());
    return;
  }
  ASSERT_GT(renamed, 0);
  EXPECT_LT(renamed, kFiles);
  const std::string hint = c.stopper == Stopper::kClose
                               ? ClosedWindowUndoHint(kApplicationsMenuEntry)
                               : std::string(kWindowUndoHint);
  EXPECT_EQ(view.messages,
            std::vector<std::string>{StoppedRunText(static_cast<std::uint64_t>(renamed), kFiles) +
                                     "\n\n" + hint});
  ASSERT_TRUE(journal_run.has_value());
  EXPECT_EQ(journal_run->file_count, static_cast<std::uint64_t>(renamed));

  FakeRunView undo_view;
  session_.Undo(undo_view);
  EXPECT_EQ(undo_view.messages,
            std::vector<std::string>{UndoDoneText(static_cast<std::uint64_t>(renamed))});
  for (int i = 0; i < kFiles; ++i) EXPECT_TRUE(dir_.Exists(name(i, ".img"))) << name(i, ".img");
}

INSTANTIATE_TEST_SUITE_P(Stops, WindowSessionStopTest,
                         ::testing::Values(StopCase{"EscWhileCounting", Stopper::kEsc, true},
                                           StopCase{"CloseWhileCounting", Stopper::kClose, true},
                                           StopCase{"EscWhileRenaming", Stopper::kEsc, false},
                                           StopCase{"CloseWhileRenaming", Stopper::kClose, false}),
                         [](const auto& test_info) { return std::string(test_info.param.label); });

class WindowSessionUndoStopTest : public WindowSessionTest,
                                  public ::testing::WithParamInterface<StopCase> {};

// Esc or a close stops an undo after the file in hand: the files put back by then keep their old
// names, one box says how many, the journal keeps the rest, and the next undo takes back exactly
// those. A close then closes.
TEST_P(WindowSessionUndoStopTest, TheUndoEndsAfterTheFileInHand) {
  const StopCase& c = GetParam();
  const int kFiles = 600;
  const auto name = [](int i, const char* ext) { return "e/f" + std::to_string(i) + ext; };
  const auto with_extension = [&](const char* ext) {
    int found = 0;
    for (int i = 0; i < kFiles; ++i) found += dir_.Exists(name(i, ext));
    return found;
  };
  for (int i = 0; i < kFiles; ++i) dir_.WriteFile(name(i, ".img"));
  FakeRunView run_view;
  session_.Run({dir_ / "e"}, run_view);
  ASSERT_EQ(with_extension(".dcm"), kFiles);
  ViewThatActs view;
  view.in_count = false;
  view.at_file = 200;
  view.act = [&] {
    if (c.stopper == Stopper::kEsc) {
      session_.RequestStop();
    } else {
      EXPECT_FALSE(session_.RequestClose());
    }
  };
  session_.Undo(view);

  EXPECT_EQ(view.act, nullptr) << "the undo never got there";
  EXPECT_EQ(window_.closes_repeated, c.stopper == Stopper::kClose ? 1 : 0);
  const int restored = with_extension(".img");
  EXPECT_EQ(restored, 200);
  EXPECT_EQ(with_extension(".dcm"), kFiles - restored);
  EXPECT_EQ(view.messages,
            std::vector<std::string>{StoppedUndoText(static_cast<std::uint64_t>(restored))});
  EXPECT_TRUE(view.errors.empty());
  ASSERT_TRUE(FindRunToUndo(journal_.store()).has_value());

  FakeRunView undo_view;
  session_.Undo(undo_view);
  EXPECT_EQ(undo_view.messages,
            std::vector<std::string>{UndoDoneText(static_cast<std::uint64_t>(kFiles - restored))});
  EXPECT_EQ(with_extension(".img"), kFiles);
  EXPECT_FALSE(FindRunToUndo(journal_.store()).has_value());
}

INSTANTIATE_TEST_SUITE_P(Stops, WindowSessionUndoStopTest,
                         ::testing::Values(StopCase{"Esc", Stopper::kEsc, false},
                                           StopCase{"Close", Stopper::kClose, false}),
                         [](const auto& test_info) { return std::string(test_info.param.label); });

// Esc while no run works, or while the question is open, stops nothing: the question's own
// Cancel is the way out then.
TEST_F(WindowSessionTest, EscOutsideAPassStopsNothing) {
  session_.RequestStop();
  view_.while_asking = [&] { session_.RequestStop(); };
  session_.Run(Dropped(), view_);
  EXPECT_TRUE(dir_.Exists("d/a.dcm"));
  EXPECT_TRUE(dir_.Exists("d/b.dcm"));
  EXPECT_TRUE(view_.messages.empty());
}

// Without a journal there is nothing to take back: the item is greyed and an undo asks nothing.
TEST_F(WindowSessionTest, WithoutAJournalNothingIsTakenBack) {
  session_.set_journal(nullptr);
  FakeRunView run_view;
  session_.Run(Dropped(), run_view);
  ASSERT_TRUE(dir_.Exists("d/a.dcm"));

  EXPECT_EQ(session_.UndoMenu(), (UndoMenuItem{"Undo last conversion", false}));
  session_.Undo(view_);
  EXPECT_TRUE(view_.confirmations.empty());
  EXPECT_TRUE(dir_.Exists("d/a.dcm"));
}

// Each run reads the fields as they are when it starts.
TEST_F(WindowSessionTest, EachRunTakesTheFieldsAsTheyAreThen) {
  session_.Run(Dropped(), view_);
  window_.fields = ExtensionFields{"DCM", ""};
  session_.Run(Dropped(), view_);
  ASSERT_EQ(view_.confirmations.size(), 2u);
  EXPECT_EQ(view_.confirmations[1], ConfirmationText(2, ".DCM", ""));
  EXPECT_TRUE(dir_.Exists("d/a"));
  EXPECT_TRUE(dir_.Exists("d/b"));
}

// What a close makes of the store's answer: a save that worked closes quietly; a refusal is said
// with the store's message and reason, and closes only when no later save could succeed.
struct CloseCase {
  const char* label;
  bool refused;
  KeyFailure failure;
  bool closes;
};

void PrintTo(const CloseCase& test, std::ostream* out) { *out << test.label; }

class WindowSessionCloseTest : public WindowSessionTest,
                               public ::testing::WithParamInterface<CloseCase> {};

TEST_P(WindowSessionCloseTest, TheStoresAnswerDecidesWhetherTheWindowCloses) {
  window_.fields = ExtensionFields{"Jpeg", "jpg"};
  if (GetParam().refused) registry_.failing_writes = {"Input"};
  registry_.failure = GetParam().failure;

  EXPECT_EQ(session_.RequestClose(), GetParam().closes);
  if (GetParam().refused) {
    EXPECT_EQ(window_.save_errors, std::vector<std::string>{"Failed to set data for 'Input'\n" +
                                                            GetParam().failure.reason});
  } else {
    EXPECT_TRUE(window_.save_errors.empty());
    EXPECT_EQ(registry_.values["Input"].data, std::string("Jpeg", 5));
    EXPECT_EQ(registry_.values["Output"].data, std::string("jpg", 4));
  }
  EXPECT_EQ(window_.closes_repeated, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, WindowSessionCloseTest,
    ::testing::Values(CloseCase{"Stored", false, {}, true},
                      CloseCase{"RefusedForNow",
                                true,
                                {"cannot save the settings file '/s.reg': No space left on device",
                                 false},
                                false},
                      CloseCase{"NeverWritable",
                                true,
                                {"cannot save the settings file '/s.reg': Permission denied", true},
                                true}),
    [](const auto& test_info) { return std::string(test_info.param.label); });

}  // namespace
}  // namespace extchanger
