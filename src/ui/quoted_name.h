#pragma once

#include <string>
#include <string_view>

namespace extchanger {

// A name or path in single quotes, as a shell would read it back, for messages on a terminal:
// 'a.img'. Control characters leave the quotes and appear in $'...', each of their bytes as a
// three-digit octal escape, which reads back the same in any locale: an escape as $'\033', and
// so the C1 controls and the controls of text direction in their UTF-8 form (U+009B as
// $'\302\233', U+202E as $'\342\200\256'); only a newline, a tab and a carriage return get
// their letters ($'\n'). A quote appears as '\''. So no name can start a line of its own, fake
// another message, steer the terminal or show its characters in another order. Other bytes,
// including those of any other multibyte character and of broken UTF-8, are kept as they are.
std::string QuotedName(std::string_view name);

}  // namespace extchanger
