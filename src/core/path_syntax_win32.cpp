#include <windows.h>

#include "core/path_syntax.h"

namespace extchanger {
namespace {

// Lead bytes of the ANSI code page, asked only when the system has double-byte support on; a
// system without it treats every byte as a character whatever the code page says.
std::array<bool, 256> AnsiLeadBytes() {
  std::array<bool, 256> lead_bytes{};
  if (GetSystemMetrics(SM_DBCSENABLED) == 0) return lead_bytes;
  CPINFO info;
  if (!GetCPInfo(CP_ACP, &info)) return lead_bytes;
  // The ranges come as pairs of first and last byte, ended by a pair of zeros.
  for (int i = 0; i + 1 < MAX_LEADBYTES && info.LeadByte[i] != 0; i += 2) {
    for (unsigned byte = info.LeadByte[i]; byte <= info.LeadByte[i + 1]; ++byte) {
      lead_bytes[byte] = true;
    }
  }
  return lead_bytes;
}

}  // namespace

const PathSyntax& NativePathSyntax() {
  static const PathSyntax syntax = WindowsPathSyntax(AnsiLeadBytes());
  return syntax;
}

}  // namespace extchanger
