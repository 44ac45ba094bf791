#include "core/run_texts.h"

#include <cstddef>
#include <vector>

namespace extchanger {

std::string ConfirmationText(std::int64_t match_count, std::string_view input_ext,
                             std::string_view output_ext) {
  std::string text = "Do you REALLY want to convert " + std::to_string(match_count) + " file";
  if (match_count > 1) text += "s";
  text += " ";
  if (output_ext.empty()) {
    text += "REMOVING the extension ";
    text += input_ext;
  } else {
    text += "changing the extension ";
    text += input_ext;
    text += " to have the extension ";
    text += output_ext;
  }
  text += "?";
  return text;
}

std::string NoMatchText(std::string_view input_ext) {
  return "Unable to find any files with the extension " + std::string(input_ext);
}

namespace {

// "2 DICOM files", "1 file".
std::string FilesTaken(std::int64_t count, const FileRules& rules) {
  const std::string kind = rules.only_dicom ? "DICOM " : "";
  return std::to_string(count) + " " + kind + (count == 1 ? "file" : "files");
}

// Which files the rules look at by their names: "" for every file.
std::string ByName(std::string_view input_ext, const FileRules& rules) {
  if (rules.every_file) return "";
  if (input_ext.empty()) return " without an extension";
  return " with the extension " + std::string(input_ext);
}

}  // namespace

std::string ConfirmationText(std::int64_t match_count, std::string_view input_ext,
                             std::string_view output_ext, const FileRules& rules) {
  if (rules == FileRules{}) return ConfirmationText(match_count, input_ext, output_ext);
  std::string text = "Do you REALLY want to convert " + FilesTaken(match_count, rules);
  if (rules.append) {
    text += ByName(input_ext, rules) + " adding the extension " + std::string(output_ext) +
            (match_count == 1 ? " to its name" : " to their names");
  } else if (rules.every_file) {
    text += output_ext.empty() ? " REMOVING any extension"
                               : " changing any extension to " + std::string(output_ext);
  } else if (output_ext.empty()) {
    text += " REMOVING the extension " + std::string(input_ext);
  } else {
    text += " changing the extension " + std::string(input_ext) + " to have the extension " +
            std::string(output_ext);
  }
  return text + "?";
}

std::string NoMatchText(std::string_view input_ext, std::string_view output_ext,
                        const FileRules& rules) {
  if (rules == FileRules{}) return NoMatchText(input_ext);
  std::string text = std::string("Unable to find any ") + (rules.only_dicom ? "DICOM " : "") +
                     "files" + ByName(input_ext, rules);
  if (rules.append) text += " whose names do not end with " + std::string(output_ext);
  return text;
}

namespace {

// A box lists this many failures; the rest are counted.
constexpr std::size_t kFailuresListed = 10;

// One failure as the box lists it: "path: reason".
std::string ReportLine(const RunFailure& failure) {
  switch (failure.kind) {
    case RunFailure::Kind::kKeptForFileSet:
      return failure.path + ": kept " + Counted(failure.files, "file", "files") +
             " that it lists: " + failure.reason;
    case RunFailure::Kind::kUnreadFileSet:
      return failure.path + ": its DICOMDIR cannot be read (" + failure.reason + ")";
    default:
      return failure.path + ": " + failure.reason;
  }
}

}  // namespace

std::string Counted(std::uint64_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

std::string NotDicomText(std::uint64_t files) {
  return "left " + Counted(files, "file that is", "files that are") + " not DICOM";
}

std::string RefusedExtensionText(bool output_field, std::string_view field, char separator) {
  return std::string("The ") + (output_field ? "output" : "input") + " extension \"" +
         std::string(field) + "\" cannot contain \"" + separator + "\".";
}

std::string ReportBoxText(const RunReport& report, std::int64_t matched) {
  using Kind = RunFailure::Kind;
  std::vector<std::string> clauses;
  if (const std::uint64_t files = report.count(Kind::kRename); files > 0) {
    clauses.push_back(Counted(files, "file", "files") + " of the " + std::to_string(matched) +
                      " matched " + (files == 1 ? "was" : "were") + " not renamed");
  }
  if (const std::uint64_t folders = report.count(Kind::kReadFolder); folders > 0) {
    clauses.push_back(Counted(folders, "folder", "folders") + " could not be read, so files in " +
                      (folders == 1 ? "it" : "them") + " were not renamed");
  }
  if (const std::uint64_t paths = report.count(Kind::kAccess); paths > 0) {
    clauses.push_back(Counted(paths, "path", "paths") + " given could not be reached");
  }
  if (const std::uint64_t folders = report.count(Kind::kVanished); folders > 0) {
    clauses.push_back("files counted in " + Counted(folders, "folder", "folders") +
                      " were gone when they were to be renamed");
  }
  if (const std::uint64_t sets = report.count(Kind::kKeptForFileSet); sets > 0) {
    clauses.push_back("files that " + Counted(sets, "DICOMDIR lists", "DICOMDIRs list") +
                      " kept their names, so that " + (sets == 1 ? "it finds" : "they find") +
                      " them still");
  }
  if (const std::uint64_t folders = report.count(Kind::kUnreadFileSet); folders > 0) {
    clauses.push_back("the files below " + Counted(folders, "folder", "folders") +
                      " kept their names: " + (folders == 1 ? "its DICOMDIR" : "their DICOMDIRs") +
                      " cannot be read");
  }
  if (const std::uint64_t files = report.count(Kind::kUnreadFile); files > 0) {
    clauses.push_back(Counted(files, "file", "files") + " could not be read to tell " +
                      (files == 1 ? "whether it is" : "whether they are") + " DICOM");
  }
  for (const RunFailure& failure : report.kept()) {
    if (failure.kind == Kind::kNotDicom) clauses.push_back(NotDicomText(failure.files));
  }
  std::string text;
  for (const std::string& clause : clauses) {
    if (!text.empty()) text += "; ";
    text += clause;
  }
  text += ".";
  // The files left for not being DICOM are said by their clause; no path names them.
  const std::uint64_t unlisted = report.count(Kind::kNotDicom);
  std::size_t listed = 0;
  for (const RunFailure& failure : report.kept()) {
    if (failure.kind == Kind::kNotDicom) continue;
    if (listed == kFailuresListed) break;
    text += "\n" + ReportLine(failure);
    ++listed;
  }
  if (report.total() - unlisted > listed)
    text += "\nand " + std::to_string(report.total() - unlisted - listed) + " more";
  return text;
}

std::string JournalStoppedText(std::string_view reason, std::uint64_t renamed,
                               std::int64_t matched) {
  const std::uint64_t left = matched > 0 && static_cast<std::uint64_t>(matched) > renamed
                                 ? static_cast<std::uint64_t>(matched) - renamed
                                 : 0;
  return "stopped: the undo journal cannot be written (" + std::string(reason) + "); " +
         std::to_string(renamed) + (renamed == 1 ? " file" : " files") + " renamed, " +
         std::to_string(left) + " left as they were";
}

}  // namespace extchanger
