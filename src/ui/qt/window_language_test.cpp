// The window in each language of the catalogs: its own words from Qt's catalog, the boxes'
// texts from gettext's, as the program loads them.
#include <gtest/gtest.h>
#include <libintl.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>
#include <QTranslator>
#include <clocale>
#include <utility>

#include "core/file_system_posix.h"
#include "core/text_catalog.h"
#include "testing/fake_registry.h"
#include "testing/qt/dialog_answerer.h"
#include "testing/temp_dir.h"
#include "ui/main_form_layout.h"
#include "ui/qt/main_form.h"

namespace extchanger {
namespace {

using ::extchanger::testing::Answer;
using ::extchanger::testing::DialogAnswerer;

// The program's catalogs of the portable texts, as the Linux program reads them.
class BuiltCatalog : public TextCatalog {
 public:
  // Points gettext's domain at the build tree's catalogs; without this the lookups below would
  // search the system's default directory.
  BuiltCatalog() { bindtextdomain("extchanger", EXTCHANGER_BUILD_LOCALE); }
  // For a text without a translation dgettext hands back the English argument itself, so a gap in
  // the catalog shows as English and never as null.
  const char* Text(const char* english) const override { return dgettext("extchanger", english); }
  const char* CountedText(const char* one, const char* many, std::uint64_t count) const override {
    // The catalog's own plural rule picks the form, which may be neither of the two English ones:
    // for a count of 2 Russian takes "2 файла", where 5 would need "файлов".
    return dngettext("extchanger", one, many, count);
  }
};

// What one language is expected to show, in UTF-8. `name` serves three times: as the value of
// LANGUAGE, as the catalog's directory and as the ending of the test's name.
struct Language {
  const char* name;
  const char* caption;
  const char* label1;  // with its mnemonic: "&" before its I, or " (&I)" where the words have none
  const char* confirm_title;
  const char* question;
};

// Both kinds of catalog are set for the whole process, so SetUp installs them before the test body
// makes its form and TearDown takes them back after that form is gone. The form also borrows the
// registry and the file system, which outlive it as members here.
class WindowLanguageTest : public ::testing::TestWithParam<Language> {
 protected:
  void SetUp() override {
    // C.UTF-8 and LANGUAGE pick a catalog without a generated locale.
    setenv("LANGUAGE", GetParam().name, 1);
    // gettext ignores LANGUAGE while the locale is plain "C". The UTF-8 character set also
    // matters: gettext converts its texts to the locale's, and the Russian, Japanese and Chinese
    // ones must come through whole.
    std::setlocale(LC_ALL, "C.UTF-8");
    UseTextCatalog(&catalog_);
    // For "de" this looks for extchanger.qm in de/LC_MESSAGES under the build's locale directory.
    // A failure here skips the test body, though TearDown still runs.
    ASSERT_TRUE(translator_.load(QStringLiteral("extchanger"),
                                 QStringLiteral(EXTCHANGER_BUILD_LOCALE "/%1/LC_MESSAGES")
                                     .arg(QString::fromLatin1(GetParam().name))));
    QCoreApplication::installTranslator(&translator_);
  }
  // The catalog and the translator are members of the fixture, so both are unhooked before they
  // are destroyed, and the next language starts from the plain "C" locale.
  void TearDown() override {
    QCoreApplication::removeTranslator(&translator_);
    UseTextCatalog(nullptr);
    unsetenv("LANGUAGE");
    std::setlocale(LC_ALL, "C");
  }

  BuiltCatalog catalog_;
  QTranslator translator_;
  testing::TempDir dir_;
  testing::FakeRegistry registry_;
  PosixFileSystem file_system_;
};

TEST_P(WindowLanguageTest, TheWindowAndItsConfirmationSpeakTheLanguage) {
  MainForm form(registry_, file_system_, QStringLiteral("extchanger"));
  // No extensions are given here, so the .IMG and .dcm of the expected question come from the
  // form's side.
  form.Start(StartMode::kWindow, ExtensionFields{});
  EXPECT_EQ(form.windowTitle(), QString::fromUtf8(GetParam().caption));
  EXPECT_EQ(form.Label1->text(), QString::fromUtf8(GetParam().label1));
  // Every word of the window is in the catalog: a caption of the layout changed without its
  // entry in main_form.cpp would show in English.
  const std::pair<QString, const char*> words[] = {
      {form.windowTitle(), kWindowCaption},
      {form.Label1->text(), kLabel1Caption},
      {form.Label2->text(), kLabel2Caption},
      {form.SpeedButton1->toolTip(), kSpeedButton1Hint},
      {form.SpeedButton1->accessibleName(), kSpeedButton1AccessibleName},
      {form.ProgressBar1->accessibleName(), kProgressBar1AccessibleName}};
  // A lookup that fails yields the English source text, so equality means a missing entry. The
  // check for empty text is needed too, since an empty caption would also differ from the English.
  for (const auto& [shown, english] : words) {
    EXPECT_FALSE(shown.isEmpty()) << english;
    EXPECT_NE(shown, QString::fromLatin1(english)) << "untranslated";
  }

  // Two files make the question use a plural form with the number 2.
  for (const char* file : {"a.img", "b.img"}) dir_.WriteFile(file);
  // Must exist before the files are handed over, since the question waits for an answer. Cancel
  // ends the run there, which is why exactly one box is expected.
  DialogAnswerer answerer({Answer::kCancel});
  form.ProcessStringList({dir_.path().string()});
  ASSERT_EQ(answerer.seen().size(), 1u);
  EXPECT_EQ(answerer.seen()[0].title, QString::fromUtf8(GetParam().confirm_title));
  EXPECT_EQ(answerer.seen()[0].text, QString::fromUtf8(GetParam().question));
}

INSTANTIATE_TEST_SUITE_P(
    Catalogs, WindowLanguageTest,
    ::testing::Values(
        Language{"de", "Drag&Drop-Endungswechsler", "E&ingabe-Endung (z. B. \"HTML\")",
                 "Bestätigen",
                 "Wollen Sie WIRKLICH 2 Dateien umwandeln und dabei die Endung .IMG in die Endung "
                 ".dcm ändern?"},
        Language{"fr", "Changeur d'extension par glisser-déposer",
                 "Extens&ion d'entrée (ex. \"HTML\")", "Confirmer",
                 "Voulez-vous VRAIMENT convertir 2 fichiers en changeant l'extension .IMG en "
                 "extension .dcm ?"},
        Language{"es", "Cambiador de extensiones por arrastrar y soltar",
                 "Extens&ión de entrada (p. ej. \"HTML\")", "Confirmar",
                 "¿Realmente desea convertir 2 archivos cambiando la extensión .IMG por la "
                 "extensión .dcm?"},
        Language{"pt_BR", "Trocador de extensões por arrastar e soltar",
                 "Extensão de entrada (ex.: \"HTML\") (&I)", "Confirmar",
                 "Deseja REALMENTE converter 2 arquivos trocando a extensão .IMG pela extensão "
                 ".dcm?"},
        Language{"ru", "Смена расширений перетаскиванием",
                 "Входное расширение (напр. \"HTML\") (&I)", "Подтверждение",
                 "Вы ДЕЙСТВИТЕЛЬНО хотите преобразовать 2 файла, заменив расширение .IMG на "
                 "расширение .dcm?"},
        Language{"ja", "ドラッグ＆ドロップ拡張子チェンジャー", "入力の拡張子 (例 \"HTML\") (&I)",
                 "確認", "本当に 2 個のファイルの拡張子を .IMG から .dcm に変更して変換しますか?"},
        Language{"zh_CN", "拖放扩展名更改器", "输入扩展名（如 \"HTML\"） (&I)", "确认",
                 "您确实要转换 2 个文件，将扩展名 .IMG 改为扩展名 .dcm 吗？"}),
    [](const ::testing::TestParamInfo<Language>& case_info) {
      // GoogleTest allows only letters, digits and underscores in this ending, and each must be
      // unique: "pt_BR" fits, "pt-BR" would not.
      return std::string(case_info.param.name);
    });

}  // namespace
}  // namespace extchanger
