/*
 * Quotes a name for a shell by walking it byte by byte: a quote, a run of control bytes and plain
 * bytes each take their own branch, and each branch advances the index itself.
 */
#include "ui/terminal/quoted_name.h"

#include <cstdio>

namespace extchanger {
namespace {

bool IsControl(unsigned char byte) { return byte < 0x20 || byte == 0x7f; }

// The escape $'...' uses for one control byte.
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
      // Room for a backslash, three digits and the terminating zero: 0x1b becomes \033.
      std::snprintf(octal, sizeof octal, "\\%03o", byte);
      *out += octal;
    }
  }
}

}  // namespace

std::string QuotedName(std::string_view name) {
  std::string out = "'";
  for (std::size_t i = 0; i < name.size();) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (byte == '\'') {
      out += "'\\''";
      ++i;
    } else if (IsControl(byte)) {
      out += "'$'";
      // Neighbouring control bytes share one $'...', so "\r\n" gives $'\r\n'.
      for (; i < name.size() && IsControl(static_cast<unsigned char>(name[i])); ++i)
        AppendEscaped(static_cast<unsigned char>(name[i]), &out);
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
