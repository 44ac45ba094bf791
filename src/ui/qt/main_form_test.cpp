#include "ui/qt/main_form.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAccessible>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressBar>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <iterator>
#include <ostream>

#include "core/file_system_posix.h"
#include "core/run_texts.h"
#include "settings/file_registry_posix.h"
#include "settings/settings_store.h"
#include "testing/fake_registry.h"
#include "testing/file_system_that_acts.h"
#include "testing/qt/dialog_answerer.h"
#include "testing/report_texts.h"
#include "testing/temp_dir.h"
#include "testing/undo_file_system_that_acts.h"
#include "ui/qt/message_boxes.h"
#include "ui/undo_texts.h"
#include "undo/journal_writer_posix.h"
#include "undo/undo.h"
#include "undo/undo_posix.h"

namespace extchanger {
namespace {

using ::extchanger::testing::Answer;
using ::extchanger::testing::DialogAnswerer;
using ::extchanger::testing::FakeRegistry;
using ::extchanger::testing::SeenBox;
using ::extchanger::testing::TempDir;

// Inside the InputEdit field, whose drops belong to the window.
constexpr QPoint kOverInputEdit(170, 14);

// Drags `urls` onto the window and drops them at `where`, as the window system delivers a drop:
// to the window, which hands it to the widget under the pointer that takes drops. Then lets the
// run that the drop starts happen. False when the window refused the drag.
bool Drop(MainForm& form, const QList<QUrl>& urls, QPoint where = kOverInputEdit) {
  // File managers offer the URLs as plain text too, which a text field would take.
  QMimeData data;
  data.setUrls(urls);
  QStringList lines;
  for (const QUrl& url : urls) lines += url.toString();
  data.setText(lines.join(QLatin1Char('\n')));
  const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
  QWindow* window = form.windowHandle();
  QDragEnterEvent enter(where, actions, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &enter);
  if (!enter.isAccepted()) {
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(window, &leave);
    return false;
  }
  EXPECT_EQ(enter.dropAction(), Qt::CopyAction) << "a move would make a file manager delete";
  QDropEvent drop(QPointF(where), actions, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &drop);
  QCoreApplication::processEvents();
  return drop.isAccepted();
}

class MainFormTest : public ::testing::Test {
 protected:
  void SetUp() override { form_.Start(StartMode::kWindow, ExtensionFields{}); }

  QUrl Url(const std::string& relative) const {
    return QUrl::fromLocalFile(QString::fromStdString(dir_ / relative));
  }

  TempDir dir_;
  FakeRegistry registry_;
  PosixFileSystem file_system_;
  MainForm form_{registry_, file_system_, QStringLiteral("extchanger")};
};

TEST_F(MainFormTest, OneDropOfFilesAndFoldersIsOneRunRenamingOnOk) {
  for (const char* file :
       {"tree/a.img", "tree/sub/b.IMG", "tree/sub/c.txt", "loose.img", "not dropped.img"}) {
    dir_.WriteFile(file);
  }
  DialogAnswerer answerer({Answer::kOk});
  ASSERT_TRUE(Drop(form_, {Url("tree"), Url("loose.img"), Url("tree/sub/c.txt")}));

  ASSERT_EQ(answerer.seen().size(), 1u);
  const SeenBox& box = answerer.seen()[0];
  EXPECT_EQ(box.title, "Confirm");
  EXPECT_EQ(box.text.toStdString(), ConfirmationText(3, ".IMG", ".dcm"));
  EXPECT_EQ(box.icon, QMessageBox::Question);
  EXPECT_EQ(box.buttons, QMessageBox::Ok | QMessageBox::Cancel);
  EXPECT_EQ(box.default_button, QMessageBox::Ok);
  EXPECT_EQ(box.text_format, Qt::PlainText);
  EXPECT_EQ(box.modality, Qt::ApplicationModal);
  EXPECT_EQ(box.owner, &form_);
  for (const char* file :
       {"tree/a.dcm", "tree/sub/b.dcm", "tree/sub/c.txt", "loose.dcm", "not dropped.img"}) {
    EXPECT_TRUE(dir_.Exists(file)) << file;
  }
  EXPECT_FALSE(dir_.Exists("tree/a.img"));
  EXPECT_EQ(form_.InputEdit->text(), "img") << "the drop landed in the field";
  EXPECT_EQ(form_.ProgressBar1->maximum(), 3);
  EXPECT_EQ(form_.ProgressBar1->value(), 0);
}

TEST_F(MainFormTest, OnlyOkAndEnterRename) {
  const struct {
    Answer answer;
    bool renamed;
  } cases[] = {
      {Answer::kOk, true},      {Answer::kEnter, true},  {Answer::kCancel, false},
      {Answer::kEscape, false}, {Answer::kClose, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string folder = "case" + std::to_string(n++);
    dir_.WriteFile(folder + "/a.img");
    dir_.WriteFile(folder + "/b.img");
    DialogAnswerer answerer({c.answer});
    ASSERT_TRUE(Drop(form_, {Url(folder)}));
    EXPECT_EQ(answerer.seen().size(), 1u) << folder;
    EXPECT_EQ(dir_.Exists(folder + "/a.dcm"), c.renamed) << folder;
    EXPECT_EQ(dir_.Exists(folder + "/b.img"), !c.renamed) << folder;
  }
}

TEST_F(MainFormTest, ItemsThatAreNotLocalFilesAreLeftOut) {
  dir_.WriteFile("a.img");
  dir_.WriteFile("b.img");
  DialogAnswerer answerer({Answer::kOk});
  // The same file twice stays twice: counted twice, renamed once. The second time it already
  // carries its new name, which is no failure: no report follows the confirmation.
  ASSERT_TRUE(Drop(form_, {QUrl(QStringLiteral("https://example.org/c.img")), Url("a.img"),
                           QUrl(QStringLiteral("file://elsewhere.example/b.img")), Url("a.img")}));
  ASSERT_EQ(answerer.seen().size(), 1u);
  EXPECT_EQ(answerer.seen()[0].text.toStdString(), ConfirmationText(2, ".IMG", ".dcm"));
  EXPECT_TRUE(dir_.Exists("a.dcm"));
  EXPECT_TRUE(dir_.Exists("b.img"));

  // Nothing local at all: the window does not take the drag, and no run starts.
  EXPECT_FALSE(Drop(form_, {QUrl(QStringLiteral("https://example.org/b.img"))}));
  EXPECT_EQ(answerer.seen().size(), 1u);
}

TEST_F(MainFormTest, ANameThatIsNotUtf8IsRenamedByteForByte) {
  dir_.WriteFile("caf\xE9.img");
  const QByteArray url =
      "file://" + QByteArray::fromStdString(dir_ / "").toPercentEncoding("/") + "caf%E9.img";
  DialogAnswerer answerer({Answer::kOk});
  ASSERT_TRUE(Drop(form_, {QUrl::fromEncoded(url)}));
  EXPECT_EQ(answerer.seen().size(), 1u);
  EXPECT_TRUE(dir_.Exists("caf\xE9.dcm"));
}

TEST_F(MainFormTest, EachDropReadsTheFieldsAfresh) {
  dir_.WriteFile("a.img");
  DialogAnswerer answerer({Answer::kOk, Answer::kOk});
  ASSERT_TRUE(Drop(form_, {Url("a.img")}));
  form_.InputEdit->setText(QStringLiteral("DCM"));
  form_.OutputEdit->setText(QString());
  ASSERT_TRUE(Drop(form_, {Url("a.dcm")}));

  ASSERT_EQ(answerer.seen().size(), 2u);
  EXPECT_EQ(answerer.seen()[1].text.toStdString(), ConfirmationText(1, ".DCM", ""));
  EXPECT_TRUE(dir_.Exists("a"));
}

TEST_F(MainFormTest, AnAmpersandInTheFieldsShowsAsItIs) {
  dir_.WriteFile("x.a&b");
  form_.InputEdit->setText(QStringLiteral("a&b"));
  form_.OutputEdit->setText(QStringLiteral("<i>"));
  DialogAnswerer answerer({Answer::kCancel});
  ASSERT_TRUE(Drop(form_, {Url("x.a&b")}));
  ASSERT_EQ(answerer.seen().size(), 1u);
  EXPECT_EQ(answerer.seen()[0].text.toStdString(), ConfirmationText(1, ".A&B", ".<i>"));
}

// A name already taken keeps both files as they are; after the confirmation one plain box says
// what was not renamed, and the run goes on to the other files.
TEST_F(MainFormTest, AConflictIsReportedInOnePlainBoxAfterTheRun) {
  dir_.WriteFile("d/a.img", "a");
  dir_.WriteFile("d/b.img", "b");
  dir_.WriteFile("d/b.dcm", "precious");
  DialogAnswerer answerer({Answer::kOk, Answer::kOk});
  ASSERT_TRUE(Drop(form_, {Url("d")}));

  ASSERT_EQ(answerer.seen().size(), 2u);
  EXPECT_EQ(answerer.seen()[0].text.toStdString(), ConfirmationText(2, ".IMG", ".dcm"));
  const SeenBox& report = answerer.seen()[1];
  EXPECT_EQ(report.title, "extchanger");
  EXPECT_EQ(report.text.toStdString(),
            testing::OneKeptNameReport(dir_ / "d/b.img", "File exists", 2));
  EXPECT_EQ(report.icon, QMessageBox::NoIcon);
  EXPECT_EQ(report.buttons, QMessageBox::Ok);
  EXPECT_EQ(report.text_format, Qt::PlainText);
  EXPECT_EQ(report.owner, &form_);
  EXPECT_EQ(dir_.ReadFile("d/a.dcm"), "a");
  EXPECT_EQ(dir_.ReadFile("d/b.img"), "b");
  EXPECT_EQ(dir_.ReadFile("d/b.dcm"), "precious");
  EXPECT_EQ(form_.ProgressBar1->value(), 0);
}

// "Show Details..." in the confirmation lists what OK will do, from the dropped folder's name.
TEST_F(MainFormTest, TheConfirmationsDetailsListTheRenamesAndTheNamesTaken) {
  dir_.WriteFile("d/a.img");
  dir_.WriteFile("d/b.img");
  dir_.WriteFile("d/b.dcm");
  DialogAnswerer answerer({Answer::kCancel});
  ASSERT_TRUE(Drop(form_, {Url("d")}));
  ASSERT_EQ(answerer.seen().size(), 1u);
  // Sorted by path, whatever order the folder lists its files in.
  EXPECT_EQ(answerer.seen()[0].detailed_text.split(QLatin1Char('\n')),
            (QStringList{QStringLiteral("'d/a.img' -> 'd/a.dcm'"),
                         QStringLiteral("'d/b.img' -> 'd/b.dcm'  kept: name taken")}));
  EXPECT_TRUE(dir_.Exists("d/a.img"));
}

// The details are a list to read, one rename a line, in a box that can be made larger; clicking
// "Show Details..." leaves Enter the key for OK.
TEST_F(MainFormTest, TheDetailsAreAListToReadAndEnterAfterShowingThemIsOk) {
  for (int i = 0; i < 40; ++i) {
    dir_.WriteFile("d/a rather long folder name to make a line long/" + std::to_string(i) + ".img");
  }
  DialogAnswerer answerer({Answer::kShowDetailsThenEnter});
  ASSERT_TRUE(Drop(form_, {Url("d")}));
  ASSERT_EQ(answerer.seen().size(), 1u);
  const SeenBox& box = answerer.seen()[0];
  EXPECT_TRUE(box.details_resizable);
  EXPECT_GE(box.details_lines_shown, 10);
  EXPECT_FALSE(box.details_wrap);
  EXPECT_TRUE(dir_.Exists("d/a rather long folder name to make a line long/0.dcm"))
      << "Enter did not answer OK";
}

// What a right click on the window offers: each item's text and whether it can be chosen.
struct MenuItem {
  QString text;
  bool enabled;
  bool operator==(const MenuItem&) const = default;
};

void PrintTo(const MenuItem& item, std::ostream* out) {
  *out << '"' << item.text.toStdString() << '"' << (item.enabled ? "" : " (greyed)");
}

// Right-clicks the window at `where` as the window system delivers it, records the menu that
// comes up and, with `choose`, picks its first item from the keyboard (a greyed one cannot be
// picked); otherwise closes it with Esc.
std::vector<MenuItem> RightClick(MainForm& form, QPoint where, bool choose) {
  std::vector<MenuItem> items;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr || !menu->isVisible() || !items.empty()) return;
    for (const QAction* action : menu->actions()) {
      if (!action->isSeparator()) items.push_back(MenuItem{action->text(), action->isEnabled()});
    }
    for (const int key : choose ? std::vector{Qt::Key_Down, Qt::Key_Return, Qt::Key_Escape}
                                : std::vector{Qt::Key_Escape}) {
      QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
      QCoreApplication::sendEvent(menu, &press);
      if (!menu->isVisible()) break;
    }
  });
  poll.start(5);
  // The window system's right button: Qt turns its press (or release, where that is the
  // platform's habit) into the context menu of the widget under the pointer.
  for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent event(type, QPointF(where), QPointF(form.mapToGlobal(where)), Qt::RightButton,
                      type == QEvent::MouseButtonPress ? Qt::RightButton : Qt::NoButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(form.windowHandle(), &event);
  }
  // A field's menu pops up without waiting for its answer.
  QElapsedTimer waited;
  waited.start();
  while (items.empty() && waited.elapsed() < 2000) QCoreApplication::processEvents();
  return items;
}

// Over the bar, outside both fields.
constexpr QPoint kOverProgressBar(100, 52);

class MainFormUndoTest : public MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    form_.set_journal(&journal_);
  }

  UndoJournalWriter journal_{dir_ / "state"};
};

TEST_F(MainFormUndoTest, TheContextMenuTakesTheLastRunBackAfterAsking) {
  dir_.WriteFile("tree/a.img", "a");
  dir_.WriteFile("tree/sub/b.IMG", "b");
  EXPECT_EQ(RightClick(form_, kOverProgressBar, /*choose=*/true),
            (std::vector<MenuItem>{{"Undo last conversion", false}}))
      << "nothing to take back yet";
  {
    DialogAnswerer answerer({Answer::kOk});
    ASSERT_TRUE(Drop(form_, {Url("tree")}));
  }
  ASSERT_TRUE(dir_.Exists("tree/a.dcm"));

  const std::optional<RunToUndo> run = FindRunToUndo(journal_.store());
  ASSERT_TRUE(run.has_value());
  DialogAnswerer answerer({Answer::kCancel, Answer::kOk, Answer::kOk});
  EXPECT_EQ(RightClick(form_, kOverProgressBar, /*choose=*/true),
            (std::vector<MenuItem>{{"Undo last conversion (2 files)", true}}));
  EXPECT_TRUE(dir_.Exists("tree/a.dcm")) << "Cancel takes nothing back";
  EXPECT_EQ(RightClick(form_, kOverProgressBar, /*choose=*/true),
            (std::vector<MenuItem>{{"Undo last conversion (2 files)", true}}));
  ASSERT_EQ(answerer.seen().size(), 3u);
  for (std::size_t i = 0; i < 2; ++i) {
    const SeenBox& box = answerer.seen()[i];
    EXPECT_EQ(box.title, "Confirm");
    EXPECT_EQ(box.text.toStdString(), WindowUndoQuestion(*run));
    EXPECT_TRUE(box.detailed_text.isEmpty()) << "the run's renames listed with the undo's question";
    EXPECT_EQ(box.buttons, QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(box.owner, &form_);
  }
  EXPECT_EQ(answerer.seen()[2].title, "extchanger");
  EXPECT_EQ(answerer.seen()[2].text.toStdString(), UndoDoneText(2));
  EXPECT_EQ(dir_.ReadFile("tree/a.img"), "a");
  EXPECT_EQ(dir_.ReadFile("tree/sub/b.IMG"), "b");
  EXPECT_FALSE(dir_.Exists("tree/a.dcm"));
  EXPECT_EQ(form_.ProgressBar1->value(), 0);
  EXPECT_EQ(RightClick(form_, kOverProgressBar, /*choose=*/false),
            (std::vector<MenuItem>{{"Undo last conversion", false}}));
}

// A file that cannot go back is said in one box; the report of a run that left files undone
// says how to take back those it renamed.
TEST_F(MainFormUndoTest, WhatCannotBeTakenBackIsReportedInOneBox) {
  dir_.WriteFile("d/a.img", "a");
  dir_.WriteFile("d/b.img", "b");
  dir_.WriteFile("d/b.dcm", "precious");
  {
    DialogAnswerer answerer({Answer::kOk, Answer::kOk});
    ASSERT_TRUE(Drop(form_, {Url("d")}));
    ASSERT_EQ(answerer.seen().size(), 2u);
    EXPECT_EQ(
        answerer.seen()[1].text.toStdString(),
        testing::OneKeptNameReport(dir_ / "d/b.img", "File exists", 2) + "\n\n" + kWindowUndoHint);
  }
  dir_.WriteFile("d/a.img", "new");
  DialogAnswerer answerer({Answer::kOk, Answer::kOk});
  RightClick(form_, kOverProgressBar, /*choose=*/true);
  ASSERT_EQ(answerer.seen().size(), 2u);
  EXPECT_EQ(answerer.seen()[1].text.toStdString(),
            UndoDoneText(0) + "\n1 file of the 1 renamed was not restored.\n" +
                UndoTakenNameLine(dir_ / "d/a.dcm", "a.img"));
  EXPECT_EQ(dir_.ReadFile("d/a.dcm"), "a");
  EXPECT_EQ(dir_.ReadFile("d/a.img"), "new");
}

// A field's menu is its own edit menu with the undo item after it, so that the undo is in reach
// wherever the pointer or the focus is.
TEST_F(MainFormUndoTest, ARightClickOnAFieldOpensItsEditMenuWithTheUndoAfterIt) {
  const std::vector<MenuItem> items = RightClick(form_, kOverInputEdit, /*choose=*/false);
  ASSERT_GE(items.size(), 2u);
  EXPECT_EQ(items.back(), (MenuItem{"Undo last conversion", false}));
  const auto paste = std::find_if(items.begin(), items.end(),
                                  [](const MenuItem& item) { return item.text.contains("Paste"); });
  EXPECT_NE(paste, items.end()) << "the field's own edit items are gone";
}

// A key pressed in the window, as the window system delivers it: to the window, which hands it
// to its shortcuts and then to the control that has the focus.
void PressInWindow(MainForm& form, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                   const QString& text = QString()) {
  for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
    QKeyEvent event(type, key, modifiers, text);
    QCoreApplication::sendEvent(form.windowHandle(), &event);
  }
}

// The Menu key: the platform turns it into a context menu request of the window, which the
// window hands to the control that has the focus.
void PressMenuKey(MainForm& form) {
  QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(), form.mapToGlobal(QPoint()));
  QCoreApplication::sendEvent(form.windowHandle(), &request);
}

// What the keyboard reaches: each key from a control, and the menu it opens (its last item), the
// box it shows or the control it moves to, the field's text left as it was.
TEST_F(MainFormUndoTest, TheKeyboardReachesTheUndoTheDescriptionAndTheFields) {
  enum class Shows { kUndoMenu, kDescription, kFocus };
  const struct {
    const char* label;
    QWidget* from;
    std::function<void(MainForm&)> press;
    Shows shows;
    QWidget* focus_after;  // null: not looked at
    bool field_menu;
  } cases[] = {
      {"Shift+F10 in the input field", form_.InputEdit,
       [](MainForm& form) { PressInWindow(form, Qt::Key_F10, Qt::ShiftModifier); },
       Shows::kUndoMenu, form_.InputEdit, true},
      {"Menu key in the output field", form_.OutputEdit, PressMenuKey, Shows::kUndoMenu,
       form_.OutputEdit, true},
      {"Shift+F10 on the ? button", form_.SpeedButton1,
       [](MainForm& form) { PressInWindow(form, Qt::Key_F10, Qt::ShiftModifier); },
       Shows::kUndoMenu, form_.SpeedButton1, false},
      {"Menu key on the ? button", form_.SpeedButton1, PressMenuKey, Shows::kUndoMenu,
       form_.SpeedButton1, false},
      {"F1 in the input field", form_.InputEdit,
       [](MainForm& form) { PressInWindow(form, Qt::Key_F1); }, Shows::kDescription, nullptr,
       false},
      {"Alt+O in the input field", form_.InputEdit,
       [](MainForm& form) { PressInWindow(form, Qt::Key_O, Qt::AltModifier, "o"); }, Shows::kFocus,
       form_.OutputEdit, false},
      {"Alt+I in the output field", form_.OutputEdit,
       [](MainForm& form) { PressInWindow(form, Qt::Key_I, Qt::AltModifier, "i"); }, Shows::kFocus,
       form_.InputEdit, false},
      {"Alt+X in the input field", form_.InputEdit,
       [](MainForm& form) { PressInWindow(form, Qt::Key_X, Qt::AltModifier, "x"); }, Shows::kFocus,
       form_.InputEdit, false},
  };
  for (const auto& c : cases) {
    form_.activateWindow();
    c.from->setFocus();
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), c.from) << c.label;
    std::vector<MenuItem> items;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (menu == nullptr || !menu->isVisible()) return;
      for (const QAction* action : menu->actions()) {
        if (!action->isSeparator()) items.push_back(MenuItem{action->text(), action->isEnabled()});
      }
      menu->close();
    });
    poll.start(5);
    DialogAnswerer answerer;
    c.press(form_);
    QElapsedTimer waited;
    waited.start();
    while (c.shows == Shows::kUndoMenu && items.empty() && waited.elapsed() < 2000) {
      QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    if (c.shows == Shows::kUndoMenu) {
      ASSERT_FALSE(items.empty()) << c.label << ": no menu";
      EXPECT_EQ(items.back(), (MenuItem{"Undo last conversion", false})) << c.label;
      EXPECT_EQ(items.size() > 1, c.field_menu) << c.label;
    } else {
      EXPECT_TRUE(items.empty()) << c.label;
    }
    if (c.shows == Shows::kDescription) {
      ASSERT_EQ(answerer.seen().size(), 1u) << c.label;
      EXPECT_TRUE(answerer.seen()[0].text.contains(EXTCHANGER_HOME_PAGE)) << c.label;
    } else {
      EXPECT_TRUE(answerer.seen().empty()) << c.label;
    }
    // A box takes the focus, which the window gets back only once it is active again.
    if (c.focus_after != nullptr) {
      EXPECT_EQ(QApplication::focusWidget(), c.focus_after) << c.label;
    }
    EXPECT_EQ(form_.InputEdit->text(), "img") << c.label;
    EXPECT_EQ(form_.OutputEdit->text(), "dcm") << c.label;
  }
}

// What stops a run in the window, and when.
enum class Stopper { kEscape, kClose };

struct StopCase {
  const char* label;
  Stopper stopper;
  // 1: while the run counts; 2: while it renames.
  int pass;
};

void PrintTo(const StopCase& test, std::ostream* out) { *out << test.label; }

// The user's Esc or close, as the window system queues it for the window, and then a slow
// share: the next file takes longer than the window waits between its looks.
void PostStop(MainForm& form, Stopper stopper) {
  if (stopper == Stopper::kEscape) {
    QCoreApplication::postEvent(form.InputEdit,
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
  } else {
    QCoreApplication::postEvent(form.windowHandle(), new QCloseEvent);
  }
  QThread::msleep(60);
}

class MainFormStopTest : public ::testing::TestWithParam<StopCase> {
 protected:
  void Act() { PostStop(form_, GetParam().stopper); }

  std::string Name(int i, const char* ext) const { return "e/f" + std::to_string(i) + ext; }
  int Renamed() const {
    int renamed = 0;
    for (int i = 0; i < kFiles; ++i) renamed += dir_.Exists(Name(i, ".dcm"));
    return renamed;
  }

  // Renames are made in batches behind their journal records; a batch not yet begun is given
  // up at a stop. Enough files for one to be made first.
  static constexpr int kFiles = 600;
  TempDir dir_;
  FakeRegistry registry_;
  PosixFileSystem real_files_;
  testing::FileSystemThatActs file_system_{real_files_, GetParam().pass, 400, [this] { Act(); }};
  UndoJournalWriter journal_{dir_ / "state"};
  MainForm form_{registry_, file_system_, QStringLiteral("extchanger")};
};

// Esc or a close while a run counts renames nothing and asks nothing; while it renames, the
// file in hand is finished, a box says how many were renamed and how Undo takes them back, and
// Undo takes back just those. A close closes once the run has stopped.
TEST_P(MainFormStopTest, TheRunStopsAfterTheFileInHand) {
  const StopCase& c = GetParam();
  for (int i = 0; i < kFiles; ++i) dir_.WriteFile(Name(i, ".img"));
  form_.Start(StartMode::kWindow, ExtensionFields{});
  form_.set_journal(&journal_);
  int renamed = 0;
  {
    DialogAnswerer answerer({Answer::kOk, Answer::kOk});
    ASSERT_TRUE(Drop(form_, {QUrl::fromLocalFile(QString::fromStdString(dir_ / "e"))}));
    ASSERT_TRUE(file_system_.acted());
    EXPECT_EQ(form_.isVisible(), c.stopper == Stopper::kEscape);
    renamed = Renamed();
    if (c.pass == 1) {
      EXPECT_EQ(renamed, 0);
      EXPECT_TRUE(answerer.seen().empty()) << answerer.seen()[0].text.toStdString();
      EXPECT_FALSE(FindRunToUndo(journal_.store()).has_value());
      return;
    }
    ASSERT_GT(renamed, 0);
    ASSERT_LT(renamed, kFiles);
    ASSERT_EQ(answerer.seen().size(), 2u);
    const SeenBox& box = answerer.seen()[1];
    EXPECT_EQ(box.title, "extchanger");
    EXPECT_EQ(box.text.toStdString(),
              StoppedRunText(static_cast<std::uint64_t>(renamed), kFiles) + "\n\n" +
                  (c.stopper == Stopper::kClose ? ClosedWindowUndoHint(kApplicationsMenuEntry)
                                                : std::string(kWindowUndoHint)));
    EXPECT_EQ(FindRunToUndo(journal_.store())->file_count, static_cast<std::uint64_t>(renamed));
  }
  DialogAnswerer answerer({Answer::kOk, Answer::kOk});
  form_.UndoLastConversion();
  ASSERT_EQ(answerer.seen().size(), 2u);
  EXPECT_EQ(answerer.seen()[1].text.toStdString(),
            UndoDoneText(static_cast<std::uint64_t>(renamed)));
  for (int i = 0; i < kFiles; ++i) EXPECT_TRUE(dir_.Exists(Name(i, ".img"))) << i;
}

INSTANTIATE_TEST_SUITE_P(Stops, MainFormStopTest,
                         ::testing::Values(StopCase{"EscapeWhileCounting", Stopper::kEscape, 1},
                                           StopCase{"CloseWhileCounting", Stopper::kClose, 1},
                                           StopCase{"EscapeWhileRenaming", Stopper::kEscape, 2},
                                           StopCase{"CloseWhileRenaming", Stopper::kClose, 2}),
                         [](const auto& test_info) { return std::string(test_info.param.label); });

// What stops an undo in the window.
struct UndoStopCase {
  const char* label;
  Stopper stopper;
};

void PrintTo(const UndoStopCase& test, std::ostream* out) { *out << test.label; }

class MainFormUndoStopTest : public ::testing::TestWithParam<UndoStopCase> {
 protected:
  void Act() { PostStop(form_, GetParam().stopper); }

  std::string Name(int i, const char* ext) const { return "e/f" + std::to_string(i) + ext; }
  int WithExtension(const char* ext) const {
    int found = 0;
    for (int i = 0; i < kFiles; ++i) found += dir_.Exists(Name(i, ext));
    return found;
  }

  static constexpr int kFiles = 600;
  TempDir dir_;
  FakeRegistry registry_;
  PosixFileSystem files_;
  PosixUndoFileSystem real_undo_files_;
  testing::UndoFileSystemThatActs undo_files_{real_undo_files_, 200, [this] { Act(); }};
  UndoJournalWriter journal_{dir_ / "state"};
  MainForm form_{registry_, files_, undo_files_, QStringLiteral("extchanger")};
};

// Esc or a close while an undo puts names back: the file in hand is finished, one box says how
// many got their old names back, the journal keeps the rest, and the next undo takes back exactly
// those. A close closes once the undo has stopped.
TEST_P(MainFormUndoStopTest, TheUndoStopsAfterTheFileInHand) {
  for (int i = 0; i < kFiles; ++i) dir_.WriteFile(Name(i, ".img"));
  form_.Start(StartMode::kWindow, ExtensionFields{});
  form_.set_journal(&journal_);
  {
    DialogAnswerer answerer({Answer::kOk});
    ASSERT_TRUE(Drop(form_, {QUrl::fromLocalFile(QString::fromStdString(dir_ / "e"))}));
  }
  ASSERT_EQ(WithExtension(".dcm"), kFiles);
  int restored = 0;
  {
    DialogAnswerer answerer({Answer::kOk, Answer::kOk});
    form_.UndoLastConversion();
    ASSERT_TRUE(undo_files_.acted());
    EXPECT_EQ(form_.isVisible(), GetParam().stopper == Stopper::kEscape);
    restored = WithExtension(".img");
    ASSERT_GE(restored, 200);
    ASSERT_LT(restored, kFiles);
    EXPECT_EQ(WithExtension(".dcm"), kFiles - restored);
    ASSERT_EQ(answerer.seen().size(), 2u);
    EXPECT_EQ(answerer.seen()[1].title, "extchanger");
    EXPECT_EQ(answerer.seen()[1].text.toStdString(),
              StoppedUndoText(static_cast<std::uint64_t>(restored)));
    EXPECT_TRUE(FindRunToUndo(journal_.store()).has_value());
  }
  DialogAnswerer answerer({Answer::kOk, Answer::kOk});
  form_.UndoLastConversion();
  ASSERT_EQ(answerer.seen().size(), 2u);
  EXPECT_EQ(answerer.seen()[1].text.toStdString(),
            UndoDoneText(static_cast<std::uint64_t>(kFiles - restored)));
  EXPECT_EQ(WithExtension(".img"), kFiles);
  EXPECT_FALSE(FindRunToUndo(journal_.store()).has_value());
}

INSTANTIATE_TEST_SUITE_P(Stops, MainFormUndoStopTest,
                         ::testing::Values(UndoStopCase{"Escape", Stopper::kEscape},
                                           UndoStopCase{"Close", Stopper::kClose}),
                         [](const auto& test_info) { return std::string(test_info.param.label); });

TEST_F(MainFormTest, NoMatchShowsThePlainBox) {
  dir_.WriteFile("c.txt");
  DialogAnswerer answerer;
  ASSERT_TRUE(Drop(form_, {Url("c.txt")}));
  ASSERT_EQ(answerer.seen().size(), 1u);
  const SeenBox& box = answerer.seen()[0];
  EXPECT_EQ(box.title, "extchanger");
  EXPECT_EQ(box.text.toStdString(), NoMatchText(".IMG"));
  EXPECT_EQ(box.icon, QMessageBox::NoIcon);
  EXPECT_EQ(box.buttons, QMessageBox::Ok);
  EXPECT_EQ(box.owner, &form_);
}

TEST_F(MainFormTest, TheQuestionMarkShowsTheDescriptionAndChangesNothing) {
  DialogAnswerer answerer({Answer::kOk});
  form_.SpeedButton1->click();
  ASSERT_EQ(answerer.seen().size(), 1u);
  const SeenBox& box = answerer.seen()[0];
  EXPECT_EQ(box.title, "extchanger");
  EXPECT_EQ(box.icon, QMessageBox::NoIcon);
  EXPECT_EQ(box.buttons, QMessageBox::Ok);
  // The program for both systems it runs on, then its home page whole on a line of its own, as
  // a link that opens in the browser.
  EXPECT_EQ(box.text_format, Qt::RichText);
  ASSERT_GE(box.lines.size(), 2);
  EXPECT_EQ(box.lines.mid(0, box.lines.size() - 1).join(QLatin1Char(' ')),
            "This is a simple file extension changer for Linux and Windows. It recursively "
            "searches through subfolders. Use with extreme caution and at your own risk.");
  EXPECT_EQ(box.lines.last(), EXTCHANGER_HOME_PAGE);
  EXPECT_TRUE(box.text.contains("<a href=\"" EXTCHANGER_HOME_PAGE "\">")) << box.text.toStdString();
  EXPECT_TRUE(box.opens_links);
  EXPECT_TRUE(registry_.calls.empty());
  EXPECT_EQ(form_.InputEdit->text(), "img");
  EXPECT_EQ(form_.OutputEdit->text(), "dcm");
}

// A name or an address that holds markup shows as it is.
TEST(DescriptionBoxTest, TextAndAddressShowAsTheyAre) {
  DialogAnswerer answerer({Answer::kOk});
  ShowDescriptionBox(nullptr, QStringLiteral("x"), QStringLiteral("a <b>&amp;"),
                     QStringLiteral("https://example.org/?a=1&b=<2>"));
  ASSERT_EQ(answerer.seen().size(), 1u);
  EXPECT_EQ(answerer.seen()[0].lines,
            (QStringList{"a <b>&amp;", "https://example.org/?a=1&b=<2>"}));
}

TEST_F(MainFormTest, ClosingStoresTheFieldsAsTyped) {
  form_.InputEdit->setText(QStringLiteral("Jpeg"));
  form_.OutputEdit->setText(QStringLiteral("\u00e9.x"));
  DialogAnswerer answerer;
  EXPECT_TRUE(form_.close());
  EXPECT_FALSE(form_.isVisible());
  EXPECT_TRUE(answerer.seen().empty());
  EXPECT_EQ(registry_.values["Input"].data, std::string("Jpeg", 5));
  EXPECT_EQ(registry_.values["Output"].data, std::string("\xC3\xA9.x", 5));
}

TEST_F(MainFormTest, ARefusedSaveKeepsTheWindowOpenAndWorkingUntilASaveSucceeds) {
  registry_.failing_writes = {"Input"};
  DialogAnswerer answerer({Answer::kOk, Answer::kOk});
  EXPECT_FALSE(form_.close());
  EXPECT_TRUE(form_.isVisible());
  ASSERT_EQ(answerer.seen().size(), 1u);
  const SeenBox& box = answerer.seen()[0];
  EXPECT_EQ(box.title, "extchanger");
  EXPECT_EQ(box.text, "Failed to set data for 'Input'");
  EXPECT_EQ(box.icon, QMessageBox::Critical);
  EXPECT_EQ(box.buttons, QMessageBox::Ok);

  dir_.WriteFile("a.img");
  ASSERT_TRUE(Drop(form_, {Url("a.img")}));
  EXPECT_EQ(answerer.seen().size(), 2u);
  EXPECT_TRUE(dir_.Exists("a.dcm"));

  registry_.failing_writes.clear();
  form_.InputEdit->setText(QStringLiteral("raw"));
  EXPECT_TRUE(form_.close());
  EXPECT_FALSE(form_.isVisible());
  EXPECT_EQ(registry_.values["Input"].data, std::string("raw", 4));
}

// How a save the store refuses ends a close: the box says why, and a store that cannot be
// written at all (a settings file kept read-only) lets the window close, which waiting could not
// change; any other refusal keeps it open for another try.
struct RefusedSaveCase {
  const char* label;
  KeyFailure failure;
  const char* box_text;
  bool closes;
};

void PrintTo(const RefusedSaveCase& test, std::ostream* out) { *out << test.label; }

class MainFormRefusedSaveTest : public MainFormTest,
                                public ::testing::WithParamInterface<RefusedSaveCase> {};

TEST_P(MainFormRefusedSaveTest, TheBoxSaysWhyAndTheWindowClosesOnlyWhenNoSaveCouldSucceed) {
  registry_.failing_writes = {"Input"};
  registry_.failure = GetParam().failure;
  DialogAnswerer answerer({Answer::kOk});
  EXPECT_EQ(form_.close(), GetParam().closes);
  EXPECT_EQ(form_.isVisible(), !GetParam().closes);
  ASSERT_EQ(answerer.seen().size(), 1u);
  EXPECT_EQ(answerer.seen()[0].text, GetParam().box_text);
  EXPECT_EQ(answerer.seen()[0].icon, QMessageBox::Critical);
}

INSTANTIATE_TEST_SUITE_P(
    MainForm, MainFormRefusedSaveTest,
    ::testing::Values(
        RefusedSaveCase{"DiskFull",
                        {"cannot save the settings file '/s.reg': No space left on device", false},
                        "Failed to set data for 'Input'\n"
                        "cannot save the settings file '/s.reg': No space left on device.",
                        false},
        RefusedSaveCase{"ReadOnlyFile",
                        {"cannot save the settings file '/s.reg': Permission denied", true},
                        "Failed to set data for 'Input'\n"
                        "cannot save the settings file '/s.reg': Permission denied.",
                        true}),
    [](const auto& test_info) { return std::string(test_info.param.label); });

TEST_F(MainFormTest, TabReachesEveryControlInTheOrderTheyAreRead) {
  const auto press = [](int key) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(QApplication::focusWidget(), &event);
  };
  form_.activateWindow();
  form_.InputEdit->setFocus();
  QCoreApplication::processEvents();
  ASSERT_EQ(QApplication::focusWidget(), form_.InputEdit);
  for (QWidget* next :
       {static_cast<QWidget*>(form_.OutputEdit), static_cast<QWidget*>(form_.SpeedButton1),
        static_cast<QWidget*>(form_.InputEdit)}) {
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), next) << next->accessibleName().toStdString();
  }
  press(Qt::Key_Backtab);
  EXPECT_EQ(QApplication::focusWidget(), form_.SpeedButton1);
}

TEST_F(MainFormTest, TheWindowHasItsCaptionAndCannotBeResized) {
  EXPECT_EQ(form_.windowTitle(), "Drag&Drop Extension changer");
  EXPECT_EQ(form_.minimumSize(), QSize(233, 69));
  EXPECT_EQ(form_.maximumSize(), QSize(233, 69));
  EXPECT_FALSE(form_.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(form_.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(form_.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_EQ(form_.Label1->text(), "&Input extension (eg \"HTML\")");
  EXPECT_EQ(form_.Label2->text(), "&Output extension (eg \"HTM\")");
}

// The desktop's font sizes the window: at 14 points it grows in proportion to the font, its
// text with it, and every caption still fits its control.
TEST(MainFormFontTest, ALargerDesktopFontGrowsTheWindowAndCutsNothingOff) {
  const QFont desktop_font = QApplication::font();
  QFont large = desktop_font;
  large.setPointSizeF(14);
  QApplication::setFont(large);
  FakeRegistry registry;
  PosixFileSystem file_system;
  MainForm form(registry, file_system, QStringLiteral("extchanger"));
  QApplication::setFont(desktop_font);
  form.Start(StartMode::kWindow, ExtensionFields{});

  // 233 x 69 at 96 dpi and 9 points; 14 points is 14/9 of that.
  EXPECT_EQ(form.minimumSize(), QSize(362, 107));
  EXPECT_EQ(form.maximumSize(), QSize(362, 107));
  EXPECT_EQ(form.ProgressBar1->geometry(), QRect(0, 82, 362, 25));
  EXPECT_EQ(form.InputEdit->geometry(), QRect(230, 6, 76, 33));
  EXPECT_EQ(QFontInfo(form.font()).pixelSize(), 17) << "11 pixels at 9 points";

  for (const QLabel* label : {form.Label1, form.Label2}) {
    const QFontMetrics metrics(label->font());
    // As drawn: the mnemonic's "&" is an underline.
    EXPECT_LE(metrics.size(Qt::TextShowMnemonic, label->text()).width(), label->width())
        << label->text().toStdString();
    EXPECT_LE(metrics.height(), label->height()) << label->text().toStdString();
  }
  for (const QLineEdit* edit : {form.InputEdit, form.OutputEdit}) {
    EXPECT_LE(edit->minimumSizeHint().height(), edit->height());
  }
  EXPECT_LE(form.SpeedButton1->minimumSizeHint().height(), form.SpeedButton1->height());
}

// What a screen reader hears for each control: the fields by their labels, the "?" button and the
// bar by names of their own.
TEST_F(MainFormTest, EachControlHasTheNameAndRoleAScreenReaderAnnounces) {
  const struct {
    const char* label;
    QWidget* control;
    std::string name;
    QAccessible::Role role;
  } cases[] = {
      {"input field", form_.InputEdit, "Input extension (eg \"HTML\")", QAccessible::EditableText},
      {"output field", form_.OutputEdit, "Output extension (eg \"HTM\")",
       QAccessible::EditableText},
      {"question button", form_.SpeedButton1, "Program description", QAccessible::Button},
      {"progress bar", form_.ProgressBar1, "Conversion progress", QAccessible::ProgressBar},
      {"input label", form_.Label1, "Input extension (eg \"HTML\")", QAccessible::StaticText},
      {"output label", form_.Label2, "Output extension (eg \"HTM\")", QAccessible::StaticText},
  };
  for (const auto& c : cases) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(c.control);
    ASSERT_NE(accessible, nullptr) << c.label;
    EXPECT_EQ(accessible->text(QAccessible::Name).toStdString(), c.name) << c.label;
    EXPECT_EQ(accessible->role(), c.role) << c.label;
  }
  // A label names its field for the screen reader as it does for the eye.
  for (const auto& [label, field] :
       {std::pair{form_.Label1, form_.InputEdit}, std::pair{form_.Label2, form_.OutputEdit}}) {
    const auto relations =
        QAccessible::queryAccessibleInterface(field)->relations(QAccessible::Label);
    ASSERT_EQ(relations.size(), 1) << label->text().toStdString();
    EXPECT_EQ(relations[0].first->object(), label);
  }
  // The window is a frame, named by its caption.
  QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&form_);
  EXPECT_EQ(window->role(), QAccessible::Window);
  EXPECT_EQ(window->text(QAccessible::Name), "Drag&Drop Extension changer");
  EXPECT_EQ(form_.SpeedButton1->toolTip(), "Shows what this program does");
  EXPECT_EQ(form_.SpeedButton1->text(), "?") << "the button still shows its mark";
}

// Start-up meets a stored value that is not text: the error box with the store's message, then
// the window in the mode start-up gives it for that (the program's start-up tests show which),
// which takes no drop this time.
TEST(MainFormStartTest, ASettingsErrorAtStartUpLeavesTheWindowUnableToTakeDrops) {
  TempDir dir;
  dir.WriteFile("a.img");
  FakeRegistry registry;
  registry.Set("Input", kRegDword, std::string(4, '\0'));
  PosixFileSystem file_system;
  DialogAnswerer answerer({Answer::kOk});
  ExtensionFields fields;
  try {
    LoadSettings(registry, fields);
    ADD_FAILURE() << "a stored number loaded as text";
  } catch (const ERegistryException& error) {
    ShowErrorBox(nullptr, QStringLiteral("extchanger"), error.what());
  }
  ASSERT_EQ(answerer.seen().size(), 1u);
  EXPECT_EQ(answerer.seen()[0].icon, QMessageBox::Critical);
  EXPECT_EQ(answerer.seen()[0].text, "Invalid data type for 'Input'");

  MainForm form(registry, file_system, QStringLiteral("extchanger"));
  form.Start(StartMode::kWindowWithoutDrops, fields);
  EXPECT_TRUE(form.isVisible());
  EXPECT_FALSE(Drop(form, {QUrl::fromLocalFile(QString::fromStdString(dir / "a.img"))}));
  EXPECT_EQ(answerer.seen().size(), 1u);
  EXPECT_TRUE(dir.Exists("a.img"));
}

// The settings file kept in a dotfile manager's folder and linked into the settings folder: the
// window's close stores the fields in the file the link leads to, with its mode, and the link
// stays a link.
TEST(MainFormSettingsFileTest, ClosingStoresThroughALinkedSettingsFile) {
  TempDir dir;
  const std::string stored =
      "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Morlan]\n\"Input\"=\"bak\"\n";
  dir.WriteFile("dotfiles/extchanger.reg", stored);
  ASSERT_EQ(::chmod((dir / "dotfiles/extchanger.reg").c_str(), 0640), 0);
  dir.MakeFolder("config/Morlan");
  const std::string link = dir / "config/Morlan/registry.reg";
  ASSERT_EQ(::symlink("../../dotfiles/extchanger.reg", link.c_str()), 0);
  FileRegistry registry(link);
  PosixFileSystem file_system;
  ExtensionFields fields;
  LoadSettings(registry, fields);
  MainForm form(registry, file_system, QStringLiteral("extchanger"));
  form.Start(StartMode::kWindow, fields);
  ASSERT_EQ(form.InputEdit->text(), "bak");
  form.OutputEdit->setText(QStringLiteral("raw"));

  DialogAnswerer answerer;
  EXPECT_TRUE(form.close());
  EXPECT_TRUE(answerer.seen().empty());
  ASSERT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(std::filesystem::read_symlink(link), "../../dotfiles/extchanger.reg");
  EXPECT_EQ(dir.ReadFile("dotfiles/extchanger.reg"), stored + "\"Output\"=\"raw\"\n");
  EXPECT_EQ(std::filesystem::status(dir / "dotfiles/extchanger.reg").permissions(),
            std::filesystem::perms(0640));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "dotfiles"),
                          std::filesystem::directory_iterator()),
            1)
      << "a temporary stayed behind";
}

}  // namespace
}  // namespace extchanger
