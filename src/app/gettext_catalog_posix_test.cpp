/*
 * Runs the program's texts through real gettext catalogs, one language after another, and compares
 * whole sentences, so a wrong plural form, a misplaced value or an untranslated text shows. Speak
 * selects the language and registers the fixture's catalog; the text functions called after it
 * answer in that language. The environment, the locale and the registered catalog belong to the
 * whole process, so TearDown resets them after each test. Most tests are tables whose rows call
 * Speak first, and the last one checks the English texts that remain when no catalog applies.
 */
#include "app/gettext_catalog_posix.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <clocale>
#include <ctime>
#include <string>
#include <vector>

#include "app/command_line_posix.h"
#include "app/terminal_texts_posix.h"
#include "core/dicomdir_reader.h"
#include "core/run_texts.h"
#include "ui/undo_texts.h"

namespace extchanger {
namespace {

// The catalogs built beside the program. gettext takes the language from LANGUAGE once the
// locale is not "C": C.UTF-8, which every system has, needs no locale generated.
class GettextCatalogTest : public ::testing::Test {
 protected:
  // Runs after a failed test too, so one failure does not leave its language behind for the next
  // test.
  void TearDown() override {
    // catalog_ is destroyed with the fixture right after TearDown, so its address has to be
    // withdrawn before that.
    UseTextCatalog(nullptr);
    unsetenv("LANGUAGE");
    // "C" is the locale every C and C++ program starts in.
    std::setlocale(LC_ALL, "C");
  }

  // The catalog of `language` under the locale `locale`, as the texts' catalog.
  const GettextCatalog& Speak(const char* language, const char* locale = "C.UTF-8") {
    // The 1 overwrites an earlier value. Without it, the second language in a loop would still be
    // the first one.
    setenv("LANGUAGE", language, 1);
    // gettext looks a text up again after a change of locale only.
    std::setlocale(LC_ALL, "C");
    // Going through "C" makes this a real change even when two calls in a row ask for the same
    // locale. If the system lacks the locale, setlocale returns null and "C" stays in force; the
    // texts would then be English, and this line names the cause.
    EXPECT_NE(std::setlocale(LC_ALL, locale), nullptr) << locale;
    // The text functions take no catalog as an argument, so it has to be registered before any of
    // them is called.
    UseTextCatalog(&catalog_);
    return catalog_;
  }

  // One object serves all languages, because gettext picks the file at each lookup. The
  // constructor binds the folder for the whole process; each test builds a new fixture and binds
  // the same folder again.
  GettextCatalog catalog_{EXTCHANGER_BUILD_LOCALE};
};

// The number decides the form of the noun, and each language has its own rule, so the counts are
// chosen per language and not as one fixed series.
TEST_F(GettextCatalogTest, TheConfirmationCountsInEachLanguage) {
  struct Case {
    const char* language;
    std::int64_t count;
    const char* text;
  };
  // 21 is the telling count. German treats it as a plural, "21 Dateien", but Russian goes by the
  // last digit and takes the form of 1, "21 файл". Japanese and Chinese have one form for all
  // counts, so a single row each is enough.
  const Case cases[] = {
      {"de", 1,
       "Wollen Sie WIRKLICH 1 Datei umwandeln und dabei die Endung .IMG in die Endung .dcm "
       "ändern?"},
      {"de", 21,
       "Wollen Sie WIRKLICH 21 Dateien umwandeln und dabei die Endung .IMG in die Endung .dcm "
       "ändern?"},
      {"fr", 1,
       "Voulez-vous VRAIMENT convertir 1 fichier en changeant l'extension .IMG en extension .dcm "
       "?"},
      {"fr", 2,
       "Voulez-vous VRAIMENT convertir 2 fichiers en changeant l'extension .IMG en extension .dcm "
       "?"},
      {"es", 5,
       "¿Realmente desea convertir 5 archivos cambiando la extensión .IMG por la extensión .dcm?"},
      {"pt_BR", 1,
       "Deseja REALMENTE converter 1 arquivo trocando a extensão .IMG pela extensão .dcm?"},
      {"ru", 1,
       "Вы ДЕЙСТВИТЕЛЬНО хотите преобразовать 1 файл, заменив расширение .IMG на расширение .dcm?"},
      {"ru", 2,
       "Вы ДЕЙСТВИТЕЛЬНО хотите преобразовать 2 файла, заменив расширение .IMG на расширение "
       ".dcm?"},
      {"ru", 5,
       "Вы ДЕЙСТВИТЕЛЬНО хотите преобразовать 5 файлов, заменив расширение .IMG на расширение "
       ".dcm?"},
      {"ru", 21,
       "Вы ДЕЙСТВИТЕЛЬНО хотите преобразовать 21 файл, заменив расширение .IMG на расширение "
       ".dcm?"},
      {"ja", 2, "本当に 2 個のファイルの拡張子を .IMG から .dcm に変更して変換しますか?"},
      {"zh_CN", 21, "您确实要转换 21 个文件，将扩展名 .IMG 改为扩展名 .dcm 吗？"},
  };
  for (const Case& c : cases) {
    Speak(c.language);
    // The language and the count are added to the message because they identify the row.
    EXPECT_EQ(ConfirmationText(c.count, ".IMG", ".dcm"), c.text) << c.language << " " << c.count;
  }
}

// The command line's rules build their sentences whole in each language: `--only=dicom
// --append` at 1, 2 and 5 files, then the other combinations.
TEST_F(GettextCatalogTest, TheCommandLinesRulesSpeakTheLanguage) {
  struct Case {
    const char* language;
    // Which files count and how the name changes; each combination has a sentence of its own
    // instead of one put together from parts.
    FileRules rules;
    std::int64_t count;
    // Rows with every_file pass ".*" here, and their expected sentences do not name it.
    const char* input_ext;
    const char* question;
    // Speaks of no number, so it is the same in all rows of one language that share their rules
    // and extension.
    const char* no_match;
  };
  const FileRules dicom_append{.append = true, .only_dicom = true};
  // The count changes more than the noun. German has "an ihren Namen" for 1 file and "an ihre
  // Namen" for 2, Russian "к имени" and "к именам", which is why the sentence is translated whole.
  // With append, the no-match sentence adds that the names do not end in .dcm; the French and
  // Portuguese rows, without append, lack that part.
  const Case cases[] = {
      {"de", dicom_append, 1, ".IMA",
       "Wollen Sie WIRKLICH 1 DICOM-Datei mit der Endung .IMA umwandeln und dabei die Endung .dcm "
       "an ihren Namen anhängen?",
       "Keine DICOM-Dateien mit der Endung .IMA gefunden, deren Namen nicht auf .dcm enden"},
      {"de", dicom_append, 2, ".IMA",
       "Wollen Sie WIRKLICH 2 DICOM-Dateien mit der Endung .IMA umwandeln und dabei die Endung "
       ".dcm an ihre Namen anhängen?",
       "Keine DICOM-Dateien mit der Endung .IMA gefunden, deren Namen nicht auf .dcm enden"},
      {"de", dicom_append, 5, ".IMA",
       "Wollen Sie WIRKLICH 5 DICOM-Dateien mit der Endung .IMA umwandeln und dabei die Endung "
       ".dcm an ihre Namen anhängen?",
       "Keine DICOM-Dateien mit der Endung .IMA gefunden, deren Namen nicht auf .dcm enden"},
      {"ru", dicom_append, 1, ".IMA",
       "Вы ДЕЙСТВИТЕЛЬНО хотите преобразовать 1 файл DICOM с расширением .IMA, добавив к имени "
       "расширение .dcm?",
       "Не найдено ни одного файла DICOM с расширением .IMA, имя которого не оканчивается на "
       ".dcm"},
      {"ru", dicom_append, 2, ".IMA",
       "Вы ДЕЙСТВИТЕЛЬНО хотите преобразовать 2 файла DICOM с расширением .IMA, добавив к именам "
       "расширение .dcm?",
       "Не найдено ни одного файла DICOM с расширением .IMA, имя которого не оканчивается на "
       ".dcm"},
      {"ru", dicom_append, 5, ".IMA",
       "Вы ДЕЙСТВИТЕЛЬНО хотите преобразовать 5 файлов DICOM с расширением .IMA, добавив к именам "
       "расширение .dcm?",
       "Не найдено ни одного файла DICOM с расширением .IMA, имя которого не оканчивается на "
       ".dcm"},
      {"ja", dicom_append, 3, ".IMA",
       "本当に拡張子 .IMA の 3 個の DICOM ファイルの名前に拡張子 .dcm を追加して変換しますか?",
       "拡張子が .IMA で、名前が .dcm で終わらない DICOM ファイルが見つかりません"},
      {"fr",
       {.every_file = true},
       1,
       ".*",
       "Voulez-vous VRAIMENT convertir 1 fichier en changeant son extension, quelle qu'elle soit, "
       "en .dcm ?",
       "Aucun fichier trouvé"},
      {"es",
       {.every_file = true, .append = true, .only_dicom = true},
       5,
       ".*",
       "¿Realmente desea convertir 5 archivos DICOM añadiendo la extensión .dcm a sus nombres?",
       "No se encontró ningún archivo DICOM cuyo nombre no termine en .dcm"},
      {"pt_BR",
       {.only_dicom = true},
       2,
       ".IMA",
       "Deseja REALMENTE converter 2 arquivos DICOM trocando a extensão .IMA pela extensão .dcm?",
       "Nenhum arquivo DICOM encontrado com a extensão .IMA"},
      {"zh_CN",
       {.append = true},
       4,
       "",
       "您确实要转换 4 个没有扩展名的文件，在文件名后添加扩展名 .dcm 吗？",
       "找不到没有扩展名且文件名不以 .dcm 结尾的文件"},
  };
  for (const Case& c : cases) {
    Speak(c.language);
    // The output extension is .dcm in each row, so it is written here and not in the table.
    EXPECT_EQ(ConfirmationText(c.count, c.input_ext, ".dcm", c.rules), c.question)
        << c.language << " " << c.count;
    EXPECT_EQ(NoMatchText(c.input_ext, ".dcm", c.rules), c.no_match) << c.language;
  }
}

// Tests the rule on a short text where little but the noun changes.
TEST_F(GettextCatalogTest, RussianHasThreeFormsAtOneTwoFiveAndTwentyOne) {
  Speak("ru");
  struct Case {
    std::uint64_t count;
    const char* menu_item;
  };
  // 11 and 21 both end in 1 but differ: 11 leaves 11 when divided by 100 and takes the form of 5,
  // "11 файлов", while 21 takes the form of 1, "21 файл". A rule that looked at the last digit
  // alone would fail at 11.
  const Case cases[] = {{1, "Отменить последнее преобразование (1 файл)"},
                        {2, "Отменить последнее преобразование (2 файла)"},
                        {5, "Отменить последнее преобразование (5 файлов)"},
                        {11, "Отменить последнее преобразование (11 файлов)"},
                        {21, "Отменить последнее преобразование (21 файл)"}};
  for (const Case& c : cases) EXPECT_EQ(UndoMenuItemText(c.count), c.menu_item);
}

// Checks the step between the two French forms, "1 fichier" and "2 fichiers".
TEST_F(GettextCatalogTest, FrenchTakesZeroAndOneAsOne) {
  Speak("fr");
  EXPECT_EQ(UndoMenuItemText(1), "Annuler la dernière conversion (1 fichier)");
  EXPECT_EQ(UndoMenuItemText(2), "Annuler la dernière conversion (2 fichiers)");
}

// A translation may need the values in another order than the call passes them, and Japanese does.
TEST_F(GettextCatalogTest, PlaceholdersMayChangeTheirOrder) {
  Speak("ja");
  RunReport report;
  // Kind, old name, new name and reason. The box below shows the old name and the reason, not the
  // new name.
  report.Add({RunFailure::Kind::kRename, "d/a.img", "d/a.dcm", "File exists"});
  // The total of 5 comes first in the sentence and the 1 failure, counted from the report, second.
  // If the translation lost its numbered placeholders, the two would be swapped.
  EXPECT_EQ(
      ReportBoxText(report, 5),
      "見つかった 5 個のうち 1 個のファイルの名前を変更できませんでした。\nd/a.img: File exists");
  EXPECT_EQ(
      DialogsUndoHint("extchanger"),
      "名前を変更したファイルを元に戻すには、'extchanger --undo' を実行するか、アプリケーション "
      "メニューの「拡張子チェンジャー」を開き、「ドラッグ＆ドロップ拡張子チェンジャー」ウィンドウ"
      "を右クリックして「最後の変換を元に戻す」を選んでください。");
  // The date says the year first, in the order of the language.
  std::tm started{};
  // tm_year counts from 1900, so 127 is stored for 2027.
  started.tm_year = 2027 - 1900;
  // Months count from 0: this is January, shown as 1月.
  started.tm_mon = 0;
  started.tm_mday = 2;
  started.tm_hour = 11;
  started.tm_min = 2;
  started.tm_sec = 15;
  RunToUndo run;
  run.file_count = 2;
  run.input_ext = ".IMG";
  run.output_ext = ".dcm";
  // The time is handed in already split into fields, so the expected text does not depend on the
  // time zone of the machine. The weekday was left at zero, which does no harm as the sentence
  // does not show it.
  EXPECT_EQ(WindowUndoQuestionAt(run, &started),
            "2 個のファイルの拡張子を .IMG から .dcm に変えた変換、実行日時は 2027年1月2日 "
            "11:02:15。この変換を本当に元に戻しますか?");
}

// Covers the lines written to a terminal, where the program's name is a value inside the sentence
// and commands such as --undo stay untranslated.
TEST_F(GettextCatalogTest, TheTerminalsLinesSpeakTheLanguage) {
  Speak("de");
  // Localized returns a C string, so the characters have to be compared and not the pointers.
  EXPECT_STREQ(Localized(kNothingToUndoText), "nichts rückgängig zu machen");
  EXPECT_EQ(RunInterruptedText("extchanger", 3, 21),
            "unterbrochen nach 3 von 21 Umbenennungen; 'extchanger --undo' macht sie rückgängig");
  EXPECT_EQ(NoMatchText(".IMG"), "Keine Dateien mit der Endung .IMG gefunden");
  // 3 renamed, 2 not renamed and 1 further error. The last argument lists each reason with its
  // count; the reason itself is passed through as given, so it stays English here.
  EXPECT_EQ(RunSummaryText("extchanger", 3, 2, 1, {{"Permission denied", 2}}),
            "3 Dateien umbenannt, 2 nicht, 1 weiterer Fehler; Permission denied (2); "
            "'extchanger --undo' macht die Umbenennungen rückgängig");
  // A misspelt value, to take a real message from the parser through to the final text.
  const char* const argv[] = {"extchanger", "--only=dicm", "scans"};
  // The parser translates its error when it makes it, so Speak has to come before the parsing, not
  // just before the printing.
  EXPECT_EQ(UsageErrorText("extchanger", ParseCommandLine(3, argv).error),
            "extchanger: ungültiges Argument 'dicm' für '--only'\nGültige Argumente sind:\n"
            "  - 'dicom'\nWeitere Informationen mit 'extchanger --help'.\n");
}

// The parser's own complaints, as GNU programs word them, in each language.
TEST_F(GettextCatalogTest, TheCommandLinesErrorsSpeakTheLanguage) {
  struct Case {
    const char* language;
    const char* argument;
    const char* error;
  };
  // Each language gets a different complaint, which covers the messages without a row for every
  // pair. Option names stay as typed in all of them, as in the list '--verbose' '--version'.
  const Case cases[] = {
      {"de", "--frob", "unbekannte Option '--frob'"},
      {"fr", "-x", "option invalide -- 'x'"},
      {"es", "--yes=1", "la opción '--yes' no admite ningún argumento"},
      {"ru", "--ver", "параметр '--ver' неоднозначен; возможные варианты: '--verbose' '--version'"},
      {"ja", "-i", "オプションには引数が必要です -- 'i'"},
      {"zh_CN", "--input", "选项 '--input' 需要一个参数"},
  };
  for (const Case& c : cases) {
    Speak(c.language);
    // The tested argument stands last on purpose: "-i" and "--input" then have no next word to
    // take as their value. With "scans" after them, both would be valid.
    const char* const argv[] = {"extchanger", "scans", c.argument};
    EXPECT_EQ(ParseCommandLine(3, argv).error, c.error) << c.language;
  }
}

// A DICOMDIR's reason to be kept unread is said in the language of the report that holds it.
TEST_F(GettextCatalogTest, WhyADicomdirCannotBeReadSpeaksTheLanguage) {
  struct Case {
    const char* language;
    const char* reason;
  };
  // The DICM in quotes is the marker looked for in the file and stays the same in each language.
  const Case cases[] = {{"fr", "il n'a pas de \"DICM\" après son préambule de 128 octets"},
                        {"ru", "в нём нет \"DICM\" после 128-байтовой преамбулы"}};
  // A DICOM file has a preamble of 128 bytes and then the four letters DICM, 132 bytes in all.
  // With 200 bytes the data is long enough, so it is refused for the missing letters and not for
  // its length.
  const std::string no_prefix(200, '\0');
  for (const Case& c : cases) {
    Speak(c.language);
    std::vector<std::vector<std::string>> file_ids;
    std::string error;
    // The reason is written during this call, in the language set at that moment, so each turn
    // reads the same data again.
    EXPECT_FALSE(ReadReferencedFileIds(no_prefix, &file_ids, &error));
    EXPECT_EQ(error, c.reason) << c.language;
  }
}

// Russian counts in three forms: 1 файл, 2 файла, 5 файлов, and 21 as 1.
TEST_F(GettextCatalogTest, RussianCountsInItsThreeForms) {
  Speak("ru");
  // The verb and the participle change with the noun: "пропущен ... являющийся" for 1 against
  // "пропущено ... являющихся" for 2 and 5. The catalog therefore holds the full sentence in each
  // form.
  EXPECT_EQ(NotDicomText(1), "пропущен 1 файл, не являющийся DICOM");
  EXPECT_EQ(NotDicomText(2), "пропущено 2 файла, не являющихся DICOM");
  EXPECT_EQ(NotDicomText(5), "пропущено 5 файлов, не являющихся DICOM");
  EXPECT_EQ(NotDicomText(21), "пропущен 21 файл, не являющийся DICOM");
  // Here the noun is in another case, "файлам", which shows that the forms belong to a sentence
  // and cannot be shared between texts.
  EXPECT_EQ(UndoDoneText(2), "2 файлам возвращены прежние имена.");
}

TEST_F(GettextCatalogTest, TheCatalogNamesItsLanguage) {
  const char* const languages[] = {"de", "fr", "es", "pt_BR", "ru", "ja", "zh_CN"};
  // Language() reads the field in the catalog's own header, while Speak asks for a folder by name.
  // The two agree only if each folder holds the catalog that claims its language.
  for (const char* language : languages) EXPECT_EQ(Speak(language).Language(), language);
}

// Scripts and tests read the texts of the C locale; a language without a catalog is English.
TEST_F(GettextCatalogTest, WithoutACatalogTheTextsAreTheEnglishOnes) {
  struct Case {
    const char* language;
    const char* locale;
  };
  // Different ways to end up without a catalog: in "C", and in "POSIX", which is the same locale,
  // gettext ignores LANGUAGE although German and Russian catalogs exist; for "it" the locale would
  // allow a translation, but none is found.
  const Case cases[] = {{"de", "C"}, {"ru", "POSIX"}, {"it", "C.UTF-8"}, {"", "C.UTF-8"}};
  for (const Case& c : cases) {
    const GettextCatalog& catalog = Speak(c.language, c.locale);
    // Without a catalog gettext returns the text it was asked for, so there is no header to read a
    // language from.
    EXPECT_EQ(catalog.Language(), "") << c.language << " " << c.locale;
    EXPECT_EQ(ConfirmationText(2, ".IMG", ".dcm"),
              "Do you REALLY want to convert 2 files changing the extension .IMG to have the "
              "extension .dcm?");
    // gettext still chooses between the two English forms when it finds no catalog: 1 takes
    // "file", any other count "files".
    EXPECT_EQ(UndoMenuItemText(1), "Undo last conversion (1 file)");
    // Even with every file taken, the sentence is a complete one of its own and leaves out the
    // ".*".
    EXPECT_EQ(ConfirmationText(3, ".*", ".dcm", {.every_file = true, .append = true}),
              "Do you REALLY want to convert 3 files adding the extension .dcm to their names?");
  }
}

}  // namespace
}  // namespace extchanger
