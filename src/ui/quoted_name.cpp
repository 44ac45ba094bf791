#include "ui/quoted_name.h"

#include <cstdio>

namespace extchanger {
namespace {

bool IsControl(unsigned char byte) { return byte < 0x20 || byte == 0x7f; }

// The length of the character at the start of `rest` when it must leave the quotes, else 0.
// Besides the control bytes these are the C1 controls U+0080 to U+009F, which a terminal reading
// UTF-8 obeys as it obeys the escape byte (U+009B opens a sequence as ESC [ does), and the
// controls of text direction (U+202A to U+202E, U+2066 to U+2069, the marks U+200E, U+200F and
// U+061C), which reorder the rest of the line on the screen so that one name can show as
// another. Each is matched in its UTF-8 form only; a byte of broken UTF-8 is kept as it is. A
// match cannot be the tail of another character: each starts with a lead byte, which is never
// a character's continuation.
std::size_t EscapedLength(std::string_view rest) {
  if (rest.empty()) return 0;
  const auto at = [&](std::size_t i) -> unsigned {
    return i < rest.size() ? static_cast<unsigned char>(rest[i]) : 0;
  };
  const unsigned first = at(0);
  if (IsControl(static_cast<unsigned char>(first))) return 1;
  if (first == 0xc2 && at(1) >= 0x80 && at(1) <= 0x9f) return 2;  // U+0080..U+009F
  if (first == 0xd8 && at(1) == 0x9c) return 2;                   // U+061C
  if (first == 0xe2 && at(1) == 0x80) {
    if (at(2) == 0x8e || at(2) == 0x8f) return 3;  // U+200E, U+200F
    if (at(2) >= 0xaa && at(2) <= 0xae) return 3;  // U+202A..U+202E
  }
  if (first == 0xe2 && at(1) == 0x81 && at(2) >= 0xa6 && at(2) <= 0xa9) return 3;  // U+2066..9
  return 0;
}

// The escape $'...' uses for one byte of a character that left the quotes.
void AppendEscaped(unsigned char byte, std::string* out) {
  switch (byte) {
    case '\n':
      *out += "\\n";
      return;
    case '\t':
      *out += "\\t";
      return;
    case '\r':
      *out += "\\r";
      return;
    default: {
      char octal[5];
      std::snprintf(octal, sizeof octal, "\\%03o", byte);
      *out += octal;
    }
  }
}

}  // namespace

std::string QuotedName(std::string_view name) {
  std::string out = "'";
  for (std::size_t i = 0; i < name.size();) {
    if (name[i] == '\'') {
      out += "'\\''";
      ++i;
    } else if (EscapedLength(name.substr(i)) > 0) {
      out += "'$'";
      for (std::size_t length; i < name.size() && (length = EscapedLength(name.substr(i))) > 0;) {
        for (const char byte : name.substr(i, length))
          AppendEscaped(static_cast<unsigned char>(byte), &out);
        i += length;
      }
      out += "''";
    } else {
      out += name[i];
      ++i;
    }
  }
  out += "'";
  return out;
}

}  // namespace extchanger
