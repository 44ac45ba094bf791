#include "ui/rename_preview_text.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "core/ascii.h"
#include "core/text_catalog.h"
#include "ui/quoted_name.h"

namespace extchanger {
namespace {

// A byte of a path as the list sorts it: a separator before any name's byte, so that a folder's
// files stay together, and letters without their case.
unsigned char SortKey(char byte) {
  return byte == '/' || byte == '\\' ? 0 : static_cast<unsigned char>(AsciiLower(byte));
}

// As a file manager lists a tree; paths that differ in letter case alone keep a fixed order.
bool ListedBefore(const PlannedRename* a, const PlannedRename* b) {
  const std::string_view x = a->path;
  const std::string_view y = b->path;
  const auto [at_x, at_y] = std::mismatch(x.begin(), x.end(), y.begin(), y.end(),
                                          [](char p, char q) { return SortKey(p) == SortKey(q); });
  if (at_x == x.end() || at_y == y.end()) {
    return x.size() != y.size() ? x.size() < y.size() : x < y;
  }
  return SortKey(*at_x) < SortKey(*at_y);
}

}  // namespace

std::string RenamePreviewText(const RenamePreview& preview) {
  std::vector<const PlannedRename*> sorted;
  sorted.reserve(preview.listed.size());
  for (const PlannedRename& rename : preview.listed) sorted.push_back(&rename);
  std::stable_sort(sorted.begin(), sorted.end(), ListedBefore);
  std::string text;
  for (const PlannedRename* listed : sorted) {
    const PlannedRename& rename = *listed;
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
