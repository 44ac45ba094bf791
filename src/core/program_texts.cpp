/*
 * Shapes message and title text byte by byte, without consulting the locale.
 */
#include "core/program_texts.h"

namespace extchanger {

std::string ErrorBoxText(std::string_view message) {
  std::string text(message);
  // The cast makes 0xE9 compare as 233, above "." (46); a signed char would be negative.
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') text += '.';
  return text;
}

std::string ApplicationTitle(std::string_view module_path) {
  const std::size_t folder_end = module_path.find_last_of("\\/:");
  std::string_view name =
      folder_end == std::string_view::npos ? module_path : module_path.substr(folder_end + 1);
  // The folder is already gone, so its dots cannot cut the name.
  name = name.substr(0, name.find('.'));
  std::string title(name);
  for (std::size_t i = 1; i < title.size(); ++i) {
    if (title[i] >= 'A' && title[i] <= 'Z') title[i] = static_cast<char>(title[i] + ('a' - 'A'));
  }
  return title;
}

}  // namespace extchanger
