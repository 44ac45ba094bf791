#include "core/run_texts.h"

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

}  // namespace extchanger
