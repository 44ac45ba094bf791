// The run's boxes as the system shows them; another thread plays the user. Needs a display
// (under Wine: run the tests under xvfb-run).
#include "ui/win32/message_boxes_win32.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <thread>

#include "core/run_texts.h"
#include "testing/box_helper_win32.h"

namespace extchanger {
namespace {

using testing::BoxButton;
using testing::BoxContents;
using Buttons = std::vector<BoxButton>;

// Each expected set lists the buttons as an identifier with its caption, in the order the box
// shows them.
const Buttons kOkCancel{{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
const Buttons kOk{{IDOK, "OK"}};

// Runs `show` on this thread while a helper thread waits for the box, reads it and answers.
BoxContents ShowAndAnswer(const std::function<void()>& show,
                          const std::function<void(HWND)>& answer) {
  // The helper thread writes both variables and this thread reads them only after the join, so
  // they need no lock.
  BoxContents contents;
  bool found = false;
  // The helper has to be running before `show` is called, because `show` blocks in the box's own
  // message loop until somebody answers it.
  std::thread user([&] {
    HWND box = testing::WaitForBox(GetCurrentProcessId(), 20000);
    if (box == nullptr) return;
    contents = testing::ReadBox(box);
    found = true;
    answer(box);
  });
  show();
  user.join();
  // ASSERT cannot be used in a function that returns a value, so a missing box is recorded as a
  // failure and the empty contents are still returned.
  EXPECT_TRUE(found) << "no box appeared; is there a display?";
  return contents;
}

// One way to answer the box, with the result Confirm must give for it; `label` becomes the test's
// name.
struct ConfirmCase {
  const char* label;
  std::function<void(HWND)> answer;
  bool expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the label in a failure message
// instead of the bytes of the struct.
void PrintTo(const ConfirmCase& c, std::ostream* out) { *out << c.label; }

class ConfirmTest : public ::testing::TestWithParam<ConfirmCase> {};

TEST_P(ConfirmTest, AnswersAsTheUserChose) {
  MessageBoxRunView view(nullptr, "Extchanger");
  // Starts as the opposite of the expected result, so the test cannot pass unless Confirm's own
  // return value is stored.
  bool ok = !GetParam().expected;
  ShowAndAnswer([&] { ok = view.Confirm("Convert?"); }, GetParam().answer);
  EXPECT_EQ(ok, GetParam().expected);
}

// The last lambda names the tests, as in Answers/ConfirmTest.AnswersAsTheUserChose/Escape, so
// labels must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Answers, ConfirmTest,
    ::testing::Values(
        ConfirmCase{"OkButton", [](HWND box) { testing::PressButton(box, IDOK); }, true},
        ConfirmCase{"CancelButton", [](HWND box) { testing::PressButton(box, IDCANCEL); }, false},
        ConfirmCase{"Enter", [](HWND box) { testing::PressKey(box, VK_RETURN); }, true},
        ConfirmCase{"Escape", [](HWND box) { testing::PressKey(box, VK_ESCAPE); }, false},
        ConfirmCase{"CloseBox", [](HWND box) { testing::CloseBox(box); }, false}),
    [](const ::testing::TestParamInfo<ConfirmCase>& param) { return param.param.label; });

// An ampersand is shown as itself: the user confirms exactly the extensions the run uses.
TEST(MessageBoxTest, ConfirmationShowsTheTextAsItIsWithTheQuestionIcon) {
  MessageBoxRunView view(nullptr, "Extchanger");
  // One extension has a single ampersand and the other a doubled one, since prefix handling would
  // turn the first into an underline and shrink the second to one.
  const std::string text = ConfirmationText(1, ".A&B", ".c&&d");
  const BoxContents shown =
      ShowAndAnswer([&] { view.Confirm(text); }, [](HWND box) { testing::PressButton(box, IDOK); });
  EXPECT_EQ(shown.caption, "Confirm");
  EXPECT_EQ(shown.text, text);
  EXPECT_TRUE(shown.text_without_prefix);
  EXPECT_EQ(shown.buttons, kOkCancel);
  EXPECT_EQ(shown.default_id, IDOK);
  // With a null instance LoadIcon returns the shared handle of a system icon, so comparing handles
  // is enough.
  EXPECT_EQ(shown.icon, LoadIcon(nullptr, IDI_QUESTION));
}

TEST(MessageBoxTest, PlainMessageHasTheTitleNoIconAndOk) {
  MessageBoxRunView view(nullptr, "Extchanger");
  const std::string text = NoMatchText(".A&B");
  // A message box with OK as its only button also closes on Esc.
  const BoxContents shown = ShowAndAnswer([&] { view.ShowMessage(text); },
                                          [](HWND box) { testing::PressKey(box, VK_ESCAPE); });
  EXPECT_EQ(shown.caption, "Extchanger");
  EXPECT_EQ(shown.text, text);
  EXPECT_TRUE(shown.text_without_prefix);
  EXPECT_EQ(shown.buttons, kOk);
  EXPECT_EQ(shown.icon, nullptr);
}

TEST(MessageBoxTest, ErrorBoxHasTheTitleTheStopIconAndOk) {
  const BoxContents shown =
      ShowAndAnswer([] { ShowErrorBox(nullptr, "Extchanger", "Invalid data type for 'Input'"); },
                    [](HWND box) { testing::PressKey(box, VK_RETURN); });
  EXPECT_EQ(shown.caption, "Extchanger");
  EXPECT_EQ(shown.text, "Invalid data type for 'Input'");
  EXPECT_EQ(shown.buttons, kOk);
  // IDI_HAND is the system icon that MB_ICONSTOP selects.
  EXPECT_EQ(shown.icon, LoadIcon(nullptr, IDI_HAND));
}

}  // namespace
}  // namespace extchanger
