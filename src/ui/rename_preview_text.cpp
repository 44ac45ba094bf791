#include "ui/rename_preview_text.h"

#include "ui/quoted_name.h"

namespace extchanger {

std::string RenamePreviewText(const RenamePreview& preview) {
  std::string text;
  for (const PlannedRename& rename : preview.listed) {
    if (!text.empty()) text += '\n';
    text += QuotedName(rename.path) + " -> " + QuotedName(rename.new_path);
    if (rename.name_taken) text += "  kept: name taken";
    if (!rename.kept_for_file_set.empty()) text += "  kept: " + rename.kept_for_file_set;
  }
  if (preview.unlisted > 0) text += "\nand " + std::to_string(preview.unlisted) + " more";
  return text;
}

}  // namespace extchanger
