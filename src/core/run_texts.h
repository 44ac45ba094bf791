#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/file_rules.h"
#include "core/run_report.h"
#include "core/text_catalog.h"

namespace extchanger {

// The question asked before anything is renamed, e.g. "Do you REALLY want to convert 2 files
// changing the extension .IMG to have the extension .dcm?".
std::string ConfirmationText(std::int64_t match_count, std::string_view input_ext,
                             std::string_view output_ext);

// The message that ends a run with nothing to convert.
std::string NoMatchText(std::string_view input_ext);

// The two above for a run under `rules`: the same texts under the default rules, else words
// that say which files the rules take and what their names become, e.g. "Do you REALLY want to
// convert 2 DICOM files adding the extension .dcm to their names?".
std::string ConfirmationText(std::int64_t match_count, std::string_view input_ext,
                             std::string_view output_ext, const FileRules& rules);
std::string NoMatchText(std::string_view input_ext, std::string_view output_ext,
                        const FileRules& rules);

// Why a run that takes only DICOM files passes over a file whose name it takes.
inline constexpr char kNotDicomReason[] = "not DICOM";

// What a run that takes only DICOM files says of the `files` it left: "left 1 file that is not
// DICOM".
std::string NotDicomText(std::uint64_t files);

// The refusal of a run that is to add an empty output extension, which would rename nothing.
inline constexpr const char* kNothingToAppendText =
    ToLocalize("Nothing can be added to the names: the output extension is empty.");

// The error a field holding `separator` gives, e.g. The output extension "x/y" cannot contain
// "/".
std::string RefusedExtensionText(bool output_field, std::string_view field, char separator);

// The report of a run that left something undone, as one box: how many of the `matched` files
// were not renamed and how many paths could not be read, then the first failures as
// "path: reason", then how many more there were.
std::string ReportBoxText(const RunReport& report, std::int64_t matched);

// The word of a run that stopped because its undo journal could not be written.
std::string JournalStoppedText(std::string_view reason, std::uint64_t renamed,
                               std::int64_t matched);

}  // namespace extchanger
