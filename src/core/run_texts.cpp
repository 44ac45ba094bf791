/*
 * Builds the sentences a person reads around a run: the question before it, the word that nothing
 * matched, the refusal of an extension, the report of what failed and the notice that the undo
 * journal stopped it. The two overloads that take rules pick a helper by those rules, and default
 * rules go to the plain overloads. Each case has a whole sentence of its own in the catalog, not
 * one joined from pieces, so a translation can order its words freely; Formatted then puts in the
 * counts, extensions and paths. Nothing here keeps state between calls.
 */
#include "core/run_texts.h"

#include <cstddef>
#include <vector>

#include "core/text_catalog.h"

namespace extchanger {

// The form only picks the wording; the number shown is match_count itself. A count of 0 takes form
// 1 here and reads "0 file", where the questions built with FileCountForm read "0 files". The two
// conventions are separate, so one cannot stand in for the other without changing the text.
std::string ConfirmationText(std::int64_t match_count, std::string_view input_ext,
                             std::string_view output_ext) {
  // English says "file" up to one.
  const std::uint64_t form = match_count > 1 ? static_cast<std::uint64_t>(match_count) : 1;
  const std::string count = std::to_string(match_count);
  // An empty output extension means that the extension is taken away, so this sentence has two
  // places to fill, not three. The values in the braces stand in the order of the %s marks in the
  // sentence.
  if (output_ext.empty()) {
    return Formatted(
        LocalizedCount("Do you REALLY want to convert %s file REMOVING the extension %s?",
                       "Do you REALLY want to convert %s files REMOVING the extension %s?", form),
        {count, input_ext});
  }
  return Formatted(LocalizedCount("Do you REALLY want to convert %s file changing the extension "
                                  "%s to have the extension %s?",
                                  "Do you REALLY want to convert %s files changing the extension "
                                  "%s to have the extension %s?",
                                  form),
                   {count, input_ext, output_ext});
}

// Names the extension as it is given, with no wording of its own for an empty one; the sentences
// for files without an extension are in AppendNoMatch and NoMatchByName.
std::string NoMatchText(std::string_view input_ext) {
  return Formatted(Localized("Unable to find any files with the extension %s"), {input_ext});
}

namespace {

// Under the command line's rules English says "file" for one alone: "0 files".
std::uint64_t FileCountForm(std::int64_t count) {
  // A negative count is held at 0 before the cast: -1 made unsigned would be the largest 64-bit
  // number. Only the form is held so; the callers print the count they were given.
  return count > 0 ? static_cast<std::uint64_t>(count) : 0;
}

// The question of a run that adds the output extension to the names it takes.
std::string AppendQuestion(std::int64_t match_count, std::string_view input_ext,
                           std::string_view output_ext, const FileRules& rules) {
  const std::uint64_t form = FileCountForm(match_count);
  const std::string count = std::to_string(match_count);
  // The tests go from the narrowest case to the widest, and the order matters: with every_file
  // tested alone first, a run over DICOM files would be asked about without the word DICOM. For 3
  // files and the output extension "dcm" this asks to convert 3 DICOM files adding the extension
  // dcm to their names.
  if (rules.every_file && rules.only_dicom) {
    return Formatted(
        LocalizedCount("Do you REALLY want to convert %s DICOM file adding the extension %s to "
                       "its name?",
                       "Do you REALLY want to convert %s DICOM files adding the extension %s "
                       "to their names?",
                       form),
        {count, output_ext});
  }
  // The input extension is left out of the sentence even when one was given, since with every_file
  // it does not choose the files.
  if (rules.every_file) {
    return Formatted(
        LocalizedCount(
            "Do you REALLY want to convert %s file adding the extension %s to its name?",
            "Do you REALLY want to convert %s files adding the extension %s to their names?", form),
        {count, output_ext});
  }
  // From here on every_file is false, so an empty input extension has a meaning of its own: the
  // files that have no extension. It must be tested before the sentences below, which would
  // otherwise name an extension that is blank.
  if (input_ext.empty() && rules.only_dicom) {
    return Formatted(
        LocalizedCount("Do you REALLY want to convert %s DICOM file without an extension "
                       "adding the extension %s to its name?",
                       "Do you REALLY want to convert %s DICOM files without an extension "
                       "adding the extension %s to their names?",
                       form),
        {count, output_ext});
  }
  if (input_ext.empty()) {
    return Formatted(
        LocalizedCount("Do you REALLY want to convert %s file without an extension adding the "
                       "extension %s to its name?",
                       "Do you REALLY want to convert %s files without an extension adding "
                       "the extension %s to their names?",
                       form),
        {count, output_ext});
  }
  if (rules.only_dicom) {
    return Formatted(
        // TRANSLATORS: the count of files, the extension they have, then the one added after
        // the whole of each name.
        LocalizedCount("Do you REALLY want to convert %s DICOM file with the extension %s "
                       "adding the extension %s to its name?",
                       "Do you REALLY want to convert %s DICOM files with the extension %s "
                       "adding the extension %s to their names?",
                       form),
        {count, input_ext, output_ext});
  }
  // What is left is a run with an input extension and no DICOM test. The input extension comes
  // before the one added, in the values as in the sentence; swapped, the text would still format
  // but tell the person the opposite.
  return Formatted(
      // TRANSLATORS: the count of files, the extension they have, then the one added after
      // the whole of each name.
      LocalizedCount("Do you REALLY want to convert %s file with the extension %s adding the "
                     "extension %s to its name?",
                     "Do you REALLY want to convert %s files with the extension %s adding the "
                     "extension %s to their names?",
                     form),
      {count, input_ext, output_ext});
}

// The question of a run that takes every file whatever its extension.
std::string EveryFileQuestion(std::int64_t match_count, std::string_view output_ext,
                              const FileRules& rules) {
  const std::uint64_t form = FileCountForm(match_count);
  const std::string count = std::to_string(match_count);
  // Both conditions are tested together before output_ext alone, for the next test would also hold
  // for a DICOM run and drop the word from the question.
  if (output_ext.empty() && rules.only_dicom) {
    return Formatted(
        LocalizedCount("Do you REALLY want to convert %s DICOM file REMOVING any extension?",
                       "Do you REALLY want to convert %s DICOM files REMOVING any extension?",
                       form),
        {count});
  }
  if (output_ext.empty()) {
    return Formatted(
        LocalizedCount("Do you REALLY want to convert %s file REMOVING any extension?",
                       "Do you REALLY want to convert %s files REMOVING any extension?", form),
        {count});
  }
  if (rules.only_dicom) {
    return Formatted(
        LocalizedCount("Do you REALLY want to convert %s DICOM file changing any extension to %s?",
                       "Do you REALLY want to convert %s DICOM files changing any extension to %s?",
                       form),
        {count, output_ext});
  }
  // With 2 files and the output extension "dcm" this asks to convert 2 files changing any
  // extension to dcm. No input extension is named, which is why the function does not take one.
  return Formatted(
      // TRANSLATORS: the count of files, then the extension that replaces whichever one each
      // has.
      LocalizedCount("Do you REALLY want to convert %s file changing any extension to %s?",
                     "Do you REALLY want to convert %s files changing any extension to %s?", form),
      {count, output_ext});
}

// The question of a run that takes the DICOM files with the input extension.
std::string DicomQuestion(std::int64_t match_count, std::string_view input_ext,
                          std::string_view output_ext) {
  // The rules are not passed in, so the caller must have ruled out append and every_file already;
  // each sentence here says DICOM and names the input extension.
  const std::uint64_t form = FileCountForm(match_count);
  const std::string count = std::to_string(match_count);
  if (output_ext.empty()) {
    return Formatted(
        LocalizedCount("Do you REALLY want to convert %s DICOM file REMOVING the extension %s?",
                       "Do you REALLY want to convert %s DICOM files REMOVING the extension %s?",
                       form),
        {count, input_ext});
  }
  return Formatted(
      LocalizedCount("Do you REALLY want to convert %s DICOM file changing the extension %s to "
                     "have the extension %s?",
                     "Do you REALLY want to convert %s DICOM files changing the extension %s "
                     "to have the extension %s?",
                     form),
      {count, input_ext, output_ext});
}

// What a run that adds the output extension to the names finds none of.
std::string AppendNoMatch(std::string_view input_ext, std::string_view output_ext,
                          const FileRules& rules) {
  // The same six cases as in AppendQuestion, tested in the same order. A case added to one needs
  // its match in the other, or a run would be described in one way when it finds files and in
  // another when it finds none.
  if (rules.every_file && rules.only_dicom) {
    return Formatted(Localized("Unable to find any DICOM files whose names do not end with %s"),
                     {output_ext});
  }
  if (rules.every_file) {
    return Formatted(Localized("Unable to find any files whose names do not end with %s"),
                     {output_ext});
  }
  if (input_ext.empty() && rules.only_dicom) {
    return Formatted(
        Localized("Unable to find any DICOM files without an extension whose names do not end "
                  "with %s"),
        {output_ext});
  }
  if (input_ext.empty()) {
    return Formatted(
        Localized("Unable to find any files without an extension whose names do not end with %s"),
        {output_ext});
  }
  if (rules.only_dicom) {
    return Formatted(
        // TRANSLATORS: the extension the files have, then the one added to the names, which
        // those that end with it already would not get twice.
        Localized("Unable to find any DICOM files with the extension %s whose names do not end "
                  "with %s"),
        {input_ext, output_ext});
  }
  return Formatted(
      // TRANSLATORS: the extension the files have, then the one added to the names, which
      // those that end with it already would not get twice.
      Localized("Unable to find any files with the extension %s whose names do not end with %s"),
      {input_ext, output_ext});
}

// What a run that keeps the names but their extension finds none of.
std::string NoMatchByName(std::string_view input_ext, const FileRules& rules) {
  if (rules.every_file && rules.only_dicom) return Localized("Unable to find any DICOM files");
  if (rules.every_file) return Localized("Unable to find any files");
  // Neither append nor every_file is set here, and the rules are not the default ones, so what
  // remains is taken to be a DICOM run without testing only_dicom. A new rule in FileRules would
  // fall through to these two sentences unless it gets a branch above them.
  if (input_ext.empty()) return Localized("Unable to find any DICOM files without an extension");
  return Formatted(Localized("Unable to find any DICOM files with the extension %s"), {input_ext});
}

}  // namespace

std::string ConfirmationText(std::int64_t match_count, std::string_view input_ext,
                             std::string_view output_ext, const FileRules& rules) {
  // Rules equal to the default keep the wording of the plain overload, its "0 file" included.
  if (rules == FileRules{}) return ConfirmationText(match_count, input_ext, output_ext);
  // Append is tested before every_file because both can be set, and AppendQuestion deals with
  // every_file itself. The other way round, a run that adds an extension to every file would be
  // asked about as one that changes any extension.
  if (rules.append) return AppendQuestion(match_count, input_ext, output_ext, rules);
  if (rules.every_file) return EveryFileQuestion(match_count, output_ext, rules);
  return DicomQuestion(match_count, input_ext, output_ext);
}

std::string NoMatchText(std::string_view input_ext, std::string_view output_ext,
                        const FileRules& rules) {
  if (rules == FileRules{}) return NoMatchText(input_ext);
  // The output extension matters to the message only when appending, where names that already end
  // with it are not taken; without append the sentence speaks of the input side alone.
  if (!rules.append) return NoMatchByName(input_ext, rules);
  return AppendNoMatch(input_ext, output_ext, rules);
}

namespace {

// A box lists this many failures; the rest are counted.
constexpr std::size_t kFailuresListed = 10;

// One failure as the box lists it: "path: reason".
std::string ReportLine(const RunFailure& failure) {
  // The form comes from the number of files in this one entry, so an entry for 1 file and one for
  // 4 files each get their own wording.
  switch (failure.kind) {
    case RunFailure::Kind::kKeptForFileSet:
      return Formatted(LocalizedCount("%s: kept %s file that it lists: %s",
                                      "%s: kept %s files that it lists: %s", failure.files),
                       {failure.path, std::to_string(failure.files), failure.reason});
    case RunFailure::Kind::kUnreadFileSet:
      return Formatted(Localized("%s: its DICOMDIR cannot be read (%s)"),
                       {failure.path, failure.reason});
    // The other kinds share one plain line, put together without the catalog. A kRename entry
    // shows the path the file kept, not its new_path. ReportBoxText passes over kNotDicom before
    // it comes here.
    default:
      return failure.path + ": " + failure.reason;
  }
}

}  // namespace

std::string NotDicomText(std::uint64_t files) {
  return Formatted(
      LocalizedCount("left %s file that is not DICOM", "left %s files that are not DICOM", files),
      {std::to_string(files)});
}

// The flag chooses between two whole sentences, not between two words put into one. In
// std::string(1, separator) the length comes first; the two swapped would still compile and give
// another string.
std::string RefusedExtensionText(bool output_field, std::string_view field, char separator) {
  return Formatted(output_field ? Localized("The output extension \"%s\" cannot contain \"%s\".")
                                : Localized("The input extension \"%s\" cannot contain \"%s\"."),
                   {field, std::string(1, separator)});
}

// Builds the text in three parts: one clause for each kind that occurred, joined into a sentence;
// then up to kFailuresListed lines with paths; then the count of the rest. The clauses keep a
// fixed order whatever order the failures came in. A report without failures gives no clause, only
// the closing mark, so this is meant for a report that is not empty.
std::string ReportBoxText(const RunReport& report, std::int64_t matched) {
  using Kind = RunFailure::Kind;
  std::vector<std::string> clauses;
  if (const std::uint64_t files = report.count(Kind::kRename); files > 0) {
    clauses.push_back(
        Formatted(LocalizedCount("%s file of the %s matched was not renamed",
                                 "%s files of the %s matched were not renamed", files),
                  {std::to_string(files), std::to_string(matched)}));
  }
  if (const std::uint64_t folders = report.count(Kind::kReadFolder); folders > 0) {
    clauses.push_back(Formatted(
        LocalizedCount("%s folder could not be read, so files in it were not renamed",
                       "%s folders could not be read, so files in them were not renamed", folders),
        {std::to_string(folders)}));
  }
  if (const std::uint64_t paths = report.count(Kind::kAccess); paths > 0) {
    clauses.push_back(Formatted(LocalizedCount("%s path given could not be reached",
                                               "%s paths given could not be reached", paths),
                                {std::to_string(paths)}));
  }
  if (const std::uint64_t folders = report.count(Kind::kVanished); folders > 0) {
    clauses.push_back(Formatted(
        LocalizedCount("files counted in %s folder were gone when they were to be renamed",
                       "files counted in %s folders were gone when they were to be renamed",
                       folders),
        {std::to_string(folders)}));
  }
  // This counts DICOMDIRs, one for each entry, not the files they kept; the number of files is
  // told in the line ReportLine makes for each.
  if (const std::uint64_t sets = report.count(Kind::kKeptForFileSet); sets > 0) {
    clauses.push_back(Formatted(
        LocalizedCount(
            "files that %s DICOMDIR lists kept their names, so that it finds them still",
            "files that %s DICOMDIRs list kept their names, so that they find them still", sets),
        {std::to_string(sets)}));
  }
  if (const std::uint64_t folders = report.count(Kind::kUnreadFileSet); folders > 0) {
    clauses.push_back(Formatted(
        LocalizedCount(
            "the files below %s folder kept their names: its DICOMDIR cannot be read",
            "the files below %s folders kept their names: their DICOMDIRs cannot be read", folders),
        {std::to_string(folders)}));
  }
  if (const std::uint64_t files = report.count(Kind::kUnreadFile); files > 0) {
    clauses.push_back(Formatted(
        LocalizedCount("%s file could not be read to tell whether it is DICOM",
                       "%s files could not be read to tell whether they are DICOM", files),
        {std::to_string(files)}));
  }
  // The report's count for this kind says how many entries there are, not how many files, so the
  // number of files has to be read from the kept entry itself.
  for (const RunFailure& failure : report.kept()) {
    if (failure.kind == Kind::kNotDicom) clauses.push_back(NotDicomText(failure.files));
  }
  std::string text;
  for (const std::string& clause : clauses) {
    // TRANSLATORS: joins the clauses of a run's report, "2 files of the 5 matched were not
    // renamed; 1 folder could not be read, ...".
    if (!text.empty()) text += Localized("; ");
    text += clause;
  }
  // TRANSLATORS: ends the clauses of a run's report.
  text += Localized(".");
  // The files left for not being DICOM are said by their clause; no path names them.
  const std::uint64_t unlisted = report.count(Kind::kNotDicom);
  // Counts the lines written, not the entries passed over, so a kNotDicom entry among the first
  // ones does not take up one of the ten places.
  std::size_t listed = 0;
  for (const RunFailure& failure : report.kept()) {
    if (failure.kind == Kind::kNotDicom) continue;
    if (listed == kFailuresListed) break;
    text += "\n" + ReportLine(failure);
    ++listed;
  }
  // The rest is worked out from total(), not from kept(), which holds no more than the first
  // kKeptInFull. With 1500 failed renames and one kNotDicom entry the total is 1501, ten lines are
  // listed, and 1501 - 1 - 10 gives "and 1490 more".
  if (report.total() - unlisted > listed) {
    text += "\n" + Formatted(Localized("and %s more"),
                             {std::to_string(report.total() - unlisted - listed)});
  }
  return text;
}

std::string JournalStoppedText(std::string_view reason, std::uint64_t renamed,
                               std::int64_t matched) {
  // The subtraction is unsigned, so it is done only when matched is positive and greater than
  // renamed: 5 matched and 2 renamed leave 3, while 2 matched and 3 renamed give 0 and not a huge
  // number. The sign is tested before the cast, which would turn a negative count into a large
  // one.
  const std::uint64_t left = matched > 0 && static_cast<std::uint64_t>(matched) > renamed
                                 ? static_cast<std::uint64_t>(matched) - renamed
                                 : 0;
  // The form follows the renamed files alone; the words around the number left are the same in
  // both forms.
  return Formatted(LocalizedCount("stopped: the undo journal cannot be written (%s); %s file "
                                  "renamed, %s left as they were",
                                  "stopped: the undo journal cannot be written (%s); %s files "
                                  "renamed, %s left as they were",
                                  renamed),
                   {reason, std::to_string(renamed), std::to_string(left)});
}

}  // namespace extchanger
