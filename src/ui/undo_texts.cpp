#include "ui/undo_texts.h"

#include "core/text_catalog.h"

namespace extchanger {

std::string UndoMenuItemText(std::optional<std::uint64_t> file_count) {
  if (!file_count) return Localized("Undo last conversion");
  return Formatted(LocalizedCount("Undo last conversion (%s file)",
                                  "Undo last conversion (%s files)", *file_count),
                   {std::to_string(*file_count)});
}

std::string WindowUndoQuestion(std::uint64_t file_count, std::string_view /*input_ext*/) {
  return Formatted(
      LocalizedCount("Do you REALLY want to take back the conversion of %s file?",
                     "Do you REALLY want to take back the conversion of %s files?", file_count),
      {std::to_string(file_count)});
}

std::string UndoReportBoxText(std::uint64_t not_restored, std::uint64_t file_count,
                              const std::vector<std::string>& listed) {
  std::string text =
      Formatted(LocalizedCount("%s file of the %s renamed was not restored.",
                               "%s files of the %s renamed were not restored.", not_restored),
                {std::to_string(not_restored), std::to_string(file_count)});
  for (const std::string& line : listed) text += "\n" + line;
  if (not_restored > listed.size())
    text +=
        "\n" + Formatted(Localized("and %s more"), {std::to_string(not_restored - listed.size())});
  return text;
}

std::string CommandLineUndoHint(std::string_view title) {
  return Formatted(Localized("To take back the files renamed, start %s without files, right-click "
                             "its window and choose Undo last conversion."),
                   {title});
}

std::string DialogsUndoHint(std::string_view title) {
  return Formatted(Localized("To take back the files renamed, run '%1$s --undo', or right-click "
                             "the %1$s window and choose Undo last conversion."),
                   {title});
}

}  // namespace extchanger
