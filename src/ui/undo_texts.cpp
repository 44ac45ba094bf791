/*
 * Builds the sentences that offer, confirm and report an undo, and those that tell how to take
 * back a run or how far it got. Each function looks up a translated pattern and fills in its
 * values, choosing singular or plural by the count. The undo question is the longest:
 * WindowUndoQuestion converts the start time and WindowUndoQuestionAt joins the parts, with
 * WhereText and StartText supplying place and date. Nothing is shown or changed here; callers get
 * plain strings.
 */
#include "ui/undo_texts.h"

#include <array>

#include "core/run_texts.h"
#include "core/text_catalog.h"

namespace extchanger {
namespace {

// The months' names, each translated where the date is said.
constexpr std::array<const char*, 12> kMonths = {
    ToLocalize("January"), ToLocalize("February"), ToLocalize("March"),
    ToLocalize("April"),   ToLocalize("May"),      ToLocalize("June"),
    ToLocalize("July"),    ToLocalize("August"),   ToLocalize("September"),
    ToLocalize("October"), ToLocalize("November"), ToLocalize("December")};

// 5 becomes "05" and 11 stays "11"; meant for the hours, minutes and seconds of a time.
std::string TwoDigits(int number) { return (number < 10 ? "0" : "") + std::to_string(number); }

// "2 January 2027 at 11:02:15": seconds too, since runs minutes apart are common.
std::string StartText(const std::tm& started) {
  // A std::tm counts months from 0 and years from 1900, so below a tm_mon of 0 and a tm_year of
  // 127 give January 2027. The remainder by 12 keeps any month value inside the table.
  const std::string time = TwoDigits(started.tm_hour) + ":" + TwoDigits(started.tm_min) + ":" +
                           TwoDigits(started.tm_sec);
  // TRANSLATORS: the day, the month's name, the year and the time of day.
  return Formatted(Localized("%s %s %s at %s"),
                   {std::to_string(started.tm_mday),
                    Localized(kMonths[static_cast<std::size_t>(started.tm_mon) % kMonths.size()]),
                    std::to_string(started.tm_year + 1900), time});
}

// "in /home/u/scans", "in /home/u/ and 2 other folders": a folder without the separator that
// ends it, unless it is a root.
std::string WhereText(const RunToUndo& run) {
  std::string folder = run.folder;
  // Expects a folder that ends in its separator: "/home/u/" becomes "/home/u". "/" is kept by the
  // size check, which also guards the index, and "C:\" by the colon before its separator.
  if (folder.size() > 1 && folder[folder.size() - 2] != ':') folder.pop_back();
  std::string text = Formatted(Localized(" in %s"), {folder});
  if (run.other_folders > 0) {
    text += Formatted(
        LocalizedCount(" and %s other folder", " and %s other folders", run.other_folders),
        {std::to_string(run.other_folders)});
  }
  return text;
}

}  // namespace

// Without a count the label stays general; a count of zero is still a count and is shown.
std::string UndoMenuItemText(std::optional<std::uint64_t> file_count) {
  if (!file_count) return Localized("Undo last conversion");
  return Formatted(LocalizedCount("Undo last conversion (%s file)",
                                  "Undo last conversion (%s files)", *file_count),
                   {std::to_string(*file_count)});
}

std::string WindowUndoQuestionAt(const RunToUndo& run, const std::tm* started) {
  // An empty extension is said in words, or the sentence would have a gap after "from" or "to".
  const std::string from =
      run.input_ext.empty() ? std::string(Localized("no extension")) : run.input_ext;
  const std::string to =
      run.output_ext.empty() ? std::string(Localized("no extension")) : run.output_ext;
  std::string text = Formatted(
      LocalizedCount("Do you REALLY want to take back the conversion of %s file from %s to %s",
                     "Do you REALLY want to take back the conversion of %s files from %s to %s",
                     run.file_count),
      {std::to_string(run.file_count), from, to});
  // The optional parts bring their own leading space or comma, so any of them can be left out:
  // "... of 3 files from .img to .dcm in /home/u/scans, made on 2 January 2027 at 11:02:15?"
  if (!run.folder.empty()) text += WhereText(run);
  if (started != nullptr) text += Formatted(Localized(", made on %s"), {StartText(*started)});
  // TRANSLATORS: ends the undo's question; a language that says the verb last may say it here.
  return text + Localized("?");
}

std::string WindowUndoQuestion(const RunToUndo& run) {
  if (!run.start_ns) return WindowUndoQuestionAt(run, nullptr);
  // Whole seconds are enough for the text; the division drops the rest.
  const std::time_t seconds = static_cast<std::time_t>(*run.start_ns / 1'000'000'000);
  // The window's thread is the only one that asks.
  const std::tm* started = std::localtime(&seconds);
  // localtime returns null for a time it cannot convert, and the question then goes without its
  // date. Its result is a shared buffer, so it is used at once and not kept.
  return WindowUndoQuestionAt(run, started);
}

std::string UndoDoneText(std::uint64_t restored) {
  if (restored == 0) return Localized("No file got its old name back.");
  return Formatted(LocalizedCount("%s file got its old name back.",
                                  "%s files got their old names back.", restored),
                   {std::to_string(restored)});
}

std::string StoppedUndoText(std::uint64_t restored) {
  // Zero has a sentence of its own, since "the rest" would make no sense when nothing was
  // restored.
  if (restored == 0) {
    return Localized(
        "Stopped before any file got its old name back; Undo last conversion takes them back.");
  }
  return Formatted(LocalizedCount("Stopped: %s file got its old name back; Undo last conversion "
                                  "takes back the rest.",
                                  "Stopped: %s files got their old names back; Undo last "
                                  "conversion takes back the rest.",
                                  restored),
                   {std::to_string(restored)});
}

std::string UndoTakenNameLine(std::string_view new_path, std::string_view old_name) {
  return Formatted(Localized("%s: its old name %s is taken by another file or folder"),
                   {new_path, old_name});
}

std::string UndoReportBoxText(std::uint64_t not_restored, std::uint64_t file_count,
                              const std::vector<std::string>& listed) {
  // The plural follows the files not restored, not the total: 1 of 8 reads "1 file of the 8
  // renamed was not restored."
  std::string text =
      Formatted(LocalizedCount("%s file of the %s renamed was not restored.",
                               "%s files of the %s renamed were not restored.", not_restored),
                {std::to_string(not_restored), std::to_string(file_count)});
  for (const std::string& line : listed) text += "\n" + line;
  // `listed` may hold only some of the lines: with 5 files not restored and 3 listed, the text
  // ends in "and 2 more". The comparison also keeps the unsigned subtraction from wrapping round
  // when nothing is left over.
  if (not_restored > listed.size())
    text +=
        "\n" + Formatted(Localized("and %s more"), {std::to_string(not_restored - listed.size())});
  return text;
}

// `menu_entry` is the untranslated text, since it is looked up in the catalog here.
std::string ClosedWindowUndoHint(const char* menu_entry) {
  return Formatted(Localized("To take back the files renamed, open %s, right-click the Drag&Drop "
                             "Extension changer window and choose Undo last conversion."),
                   {Localized(menu_entry)});
}

// `title` stands in the sentence as the command to type before --undo.
std::string DialogsUndoHint(std::string_view title) {
  return Formatted(Localized("To take back the files renamed, run '%s --undo', or open %s, "
                             "right-click the Drag&Drop Extension changer window and choose Undo "
                             "last conversion."),
                   {title, Localized(kApplicationsMenuEntry)});
}

// `renamed` picks the singular or plural, whatever `matched` is: 1 and 5 give "1 of the 5 files
// was renamed".
std::string StoppedRunText(std::uint64_t renamed, std::int64_t matched) {
  if (renamed == 0) return Localized("Stopped before any file was renamed.");
  return Formatted(
      LocalizedCount("Stopped: %s of the %s files was renamed; the others keep their names.",
                     "Stopped: %s of the %s files were renamed; the others keep their names.",
                     renamed),
      {std::to_string(renamed), std::to_string(matched)});
}

}  // namespace extchanger
