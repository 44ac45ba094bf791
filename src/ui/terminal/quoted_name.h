#pragma once

#include <string>
#include <string_view>

namespace extchanger {

// A name or path in single quotes, as a shell would read it back, for messages on a terminal:
// 'a.img'. Control bytes (a newline, an escape) leave the quotes and appear as $'\n' or
// $'\033', and a quote as '\'', so no name can start a line of its own or fake another message.
// Other bytes, including those of any multibyte character, are kept as they are.
std::string QuotedName(std::string_view name);

}  // namespace extchanger
