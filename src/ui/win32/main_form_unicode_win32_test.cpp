// The live main form with text beyond ASCII: characters of any script typed into the fields (as
// the keyboard sends them, as an input method sends them, as a program types them), stored in
// the real registry of a private HKEY_CURRENT_USER at the close, and shown again by the next
// window, or asked about in the run's box and given to the files; and the form's face, which
// must have the letters of the locale the system runs in.
// Needs a display: under Wine, run the tests under xvfb-run.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "core/run_texts.h"
#include "core/wide_text_win32.h"
#include "settings/settings_store.h"
#include "testing/win32/main_form_fixture_win32.h"
#include "ui/win32/main_form_win32.h"

namespace extchanger {
namespace {

using testing::BoxUser;
using testing::CaseLabel;
using testing::MainFormDropTest;
using testing::MainFormTest;

// A value of the settings key as the system holds it, in UTF-16 up to its NUL.
std::wstring StoredText(const wchar_t* name) {
  wchar_t text[256] = {};
  DWORD size = sizeof text;
  DWORD type = REG_NONE;
  if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Morlan", name, RRF_RT_ANY, &type, text, &size) !=
          ERROR_SUCCESS ||
      type != REG_SZ) {
    return L"<no text stored>";
  }
  return text;
}

std::wstring WideTextOf(HWND control) {
  wchar_t text[256] = {};
  GetWindowTextW(control, text, 256);
  return text;
}

// Ways characters reach a field.
void TypeByWmChar(HWND field, const std::wstring& text) {
  for (wchar_t unit : text) PostMessageW(field, WM_CHAR, unit, 1);
}

void TypeByImeChar(HWND field, const std::wstring& text) {
  for (wchar_t unit : text) PostMessageW(field, WM_IME_CHAR, unit, 1);
}

// As a program (an on-screen keyboard, a password manager) types: key events of no key, each
// carrying a UTF-16 unit, which the system puts in the queue of the window with the focus.
void TypeBySendInput(HWND field, const std::wstring& text) {
  std::vector<INPUT> inputs;
  for (wchar_t unit : text) {
    for (DWORD up : {DWORD{0}, DWORD{KEYEVENTF_KEYUP}}) {
      INPUT input = {};
      input.type = INPUT_KEYBOARD;
      input.ki.wScan = unit;
      input.ki.dwFlags = KEYEVENTF_UNICODE | up;
      inputs.push_back(input);
    }
  }
  EXPECT_TRUE(testing::SendKeysTo(GetAncestor(field, GA_ROOT), inputs))
      << "the form never came in front";
}

struct TypedCase {
  const char* label;
  std::wstring input;
  std::wstring output;
  std::function<void(HWND, const std::wstring&)> type;
};

void PrintTo(const TypedCase& c, std::ostream* out) { *out << c.label; }

class MainFormTypedTest : public MainFormTest, public ::testing::WithParamInterface<TypedCase> {
 protected:
  // Clears the field, gives it the focus and types into it through the program's message loop.
  // Input from SendInput goes to the display's focus, which a window of a test running beside
  // this one can take part way: the typing is then tried again, from an empty field.
  void TypeInto(int id, const std::wstring& text) {
    HWND field = Control(id);
    for (int attempt = 0; attempt < 3 && WideTextOf(field) != text; ++attempt) {
      SetFocus(field);
      SendMessageW(field, EM_SETSEL, 0, -1);
      SendMessageW(field, WM_CLEAR, 0, 0);
      GetParam().type(field, text);
      for (int round = 0; round < 50 && WideTextOf(field) != text; ++round) {
        Sleep(10);
        Pump();
      }
    }
  }
};

TEST_P(MainFormTypedTest, FieldsTakeTheTextAndTheRegistryGivesItBack) {
  const TypedCase& c = GetParam();
  TypeInto(kInputEdit, c.input);
  TypeInto(kOutputEdit, c.output);
  ASSERT_EQ(WideTextOf(Control(kInputEdit)), c.input);
  ASSERT_EQ(WideTextOf(Control(kOutputEdit)), c.output);
  // The run and the store see the same text, in UTF-8.
  EXPECT_EQ(form_.Fields().input, Utf8FromWide(c.input));
  EXPECT_EQ(form_.Fields().output, Utf8FromWide(c.output));

  EXPECT_TRUE(Close().empty());
  EXPECT_EQ(StoredText(L"Input"), c.input);
  EXPECT_EQ(StoredText(L"Output"), c.output);

  // The next start: the stored pair loaded into a new window, which shows it as it was typed.
  ExtensionFields loaded;
  LoadSettings(registry_, loaded);
  MainForm again(registry_, file_system_, testing::kTitle);
  ASSERT_TRUE(again.Create(GetModuleHandleW(nullptr)));
  again.SetFields(loaded);
  EXPECT_EQ(WideTextOf(GetDlgItem(again.hwnd(), kInputEdit)), c.input);
  EXPECT_EQ(WideTextOf(GetDlgItem(again.hwnd(), kOutputEdit)), c.output);
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, MainFormTypedTest,
    ::testing::Values(
        TypedCase{"CyrillicByKeyboardCharacters", L"\u0444\u043e\u0442\u043e",
                  L"\u0436\u043f\u0433", TypeByWmChar},
        TypedCase{"JapaneseByInputMethod", L"\u5199\u771f", L"\u753b\u50cf.\u30d5", TypeByImeChar},
        TypedCase{"GreekAndLatinByTypingProgram", L"\u03c6\u03c9\u03c4\u03bf", L"caf\u00e9",
                  TypeBySendInput},
        // Two units for one character: neither half may be lost or replaced on the way.
        TypedCase{"BeyondTheBasicPlane", L"\U0001F4F7", L"a\U00020BB7", TypeByWmChar}),
    CaseLabel);

// The whole way of a typed extension beyond ASCII: the field, the run's question in its box,
// the files' new names.
TEST_F(MainFormDropTest, ExtensionTypedInAnotherScriptIsAskedAboutAndGiven) {
  const std::string photo = "\xD1\x84\xD0\xBE\xD1\x82\xD0\xBE";  // фото
  Type(kOutputEdit, photo);
  const std::vector<BoxUser::Seen> seen = Drop(Dropped(), {IDOK});
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].contents.text, ConfirmationText(4, ".IMG", "." + photo));
  for (const char* name : {"a.", "b.", "sub/d.", "sub/deeper/e."}) {
    // The wide call on the UTF-8 joined here: a narrow path would be read in the code page,
    // which lacks these letters.
    const std::string path = dir_.path().string() + "\\" + name + photo;
    EXPECT_NE(GetFileAttributesW(WideFromUtf8(path).c_str()), INVALID_FILE_ATTRIBUTES)
        << name << photo;
  }
  EXPECT_FALSE(dir_.Exists("a.img"));
}

// What the system calls this thread's locale, and letters of its script.
struct LocaleSample {
  LANGID language;
  const wchar_t* letters;
};

// The labels are in English, but the fields show what the user types, and the face is the one
// the system chose for its locale: where the locale is Japanese, Russian or Greek, its face has
// the letters of that script. CTest runs this once in each of those locales.
TEST_F(MainFormTest, FormFaceHasTheLettersOfTheSystemsLocale) {
  const LocaleSample samples[] = {
      {LANG_JAPANESE, L"\u5199\u771f\u30d5\u30a1\u30a4\u30eb\u3072\u3089\u304c\u306a"},
      {LANG_RUSSIAN, L"\u0444\u043e\u0442\u043e\u0416\u0451"},
      {LANG_GREEK, L"\u03c6\u03c9\u03c4\u03bf\u03a9\u03ac"},
  };
  const LANGID language = PRIMARYLANGID(GetUserDefaultUILanguage());
  const LocaleSample* sample = nullptr;
  for (const LocaleSample& candidate : samples) {
    if (candidate.language == language) sample = &candidate;
  }
  if (sample == nullptr) {
    GTEST_SKIP() << "runs in a Japanese, Russian or Greek locale (this one is language " << language
                 << "); CTest runs it under Wine with LC_ALL set to each";
  }
  for (int id : {kLabel1, kInputEdit, kOutputEdit}) {
    HWND control = Control(id);
    HDC dc = GetDC(control);
    HGDIOBJ previous =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    const std::wstring letters = sample->letters;
    std::vector<WORD> glyphs(letters.size());
    GetGlyphIndicesW(dc, letters.c_str(), static_cast<int>(letters.size()), glyphs.data(),
                     GGI_MARK_NONEXISTING_GLYPHS);
    wchar_t face[LF_FACESIZE] = {};
    GetTextFaceW(dc, LF_FACESIZE, face);
    SelectObject(dc, previous);
    ReleaseDC(control, dc);
    for (std::size_t i = 0; i < letters.size(); ++i) {
      EXPECT_NE(glyphs[i], 0xFFFF)
          << "U+" << std::hex << static_cast<unsigned>(letters[i]) << " missing from "
          << Utf8FromWide(face) << " (control " << std::dec << id << ")";
    }
  }
}

}  // namespace
}  // namespace extchanger
