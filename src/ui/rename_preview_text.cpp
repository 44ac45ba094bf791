#include "ui/rename_preview_text.h"

#include "core/text_catalog.h"
#include "ui/quoted_name.h"

namespace extchanger {

std::string RenamePreviewText(const RenamePreview& preview) {
  std::string text;
  for (const PlannedRename& rename : preview.listed) {
    if (!text.empty()) text += '\n';
    text += QuotedName(rename.path) + " -> " + QuotedName(rename.new_path);
    if (rename.name_taken) text += Localized("  kept: name taken");
    if (!rename.kept_for_file_set.empty())
      text += Formatted(Localized("  kept: %s"), {rename.kept_for_file_set});
  }
  if (preview.unlisted > 0)
    text += "\n" + Formatted(Localized("and %s more"), {std::to_string(preview.unlisted)});
  return text;
}

}  // namespace extchanger
