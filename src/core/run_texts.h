#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace extchanger {

// The question asked before anything is renamed, e.g. "Do you REALLY want to convert 2 files
// changing the extension .IMG to have the extension .dcm?".
std::string ConfirmationText(std::int64_t match_count, std::string_view input_ext,
                             std::string_view output_ext);

// The message that ends a run with nothing to convert.
std::string NoMatchText(std::string_view input_ext);

}  // namespace extchanger
