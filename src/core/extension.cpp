/*
 * Works on paths purely as bytes. FindExtension scans back from the end for the last "." not cut
 * off by a delimiter; ExtensionMatches and FormNewName both build on it, so the extension tested
 * is the one replaced. Matching expects an input field already passed through NormalizedInputExt,
 * since only the path's side is upper-cased here.
 */
#include "core/extension.h"

#include "core/ascii.h"

namespace extchanger {
namespace {

bool IsDelimiter(char byte, const PathSyntax& syntax) {
  // Plain char may be signed: without the cast a byte such as 0xE9 would become a negative index.
  return syntax.delimiters[static_cast<unsigned char>(byte)];
}

// True when the last bytes of `path`, upper-cased, equal `upper`.
bool TailMatches(std::string_view path, std::string_view upper) {
  if (path.size() < upper.size()) return false;
  const std::size_t start = path.size() - upper.size();
  for (std::size_t i = 0; i < upper.size(); ++i) {
    if (AsciiUpper(path[start + i]) != upper[i]) return false;
  }
  return true;
}

std::string WithLeadingDot(std::string text) {
  if (!text.empty() && text.front() != '.') text.insert(text.begin(), '.');
  return text;
}

}  // namespace

std::size_t FindExtension(std::string_view path, const PathSyntax& syntax) {
  for (std::size_t i = path.size(); i-- > 0;) {
    if (path[i] == '.') return i;
    if (IsDelimiter(path[i], syntax)) return std::string_view::npos;
  }
  return std::string_view::npos;
}

std::string UpperCased(std::string_view text) {
  std::string upper(text);
  for (char& byte : upper) byte = AsciiUpper(byte);
  return upper;
}

bool ExtensionMatches(std::string_view path, std::string_view input_ext, const PathSyntax& syntax) {
  // A matching extension is the path's tail, and most names fail on that cheap test already.
  if (!TailMatches(path, input_ext)) return false;
  const std::size_t dot = FindExtension(path, syntax);
  // An empty extension passes the tail test for every path, so the dot search alone decides.
  if (input_ext.empty()) return dot == std::string_view::npos;
  // The tail must start at the last ".": "d/x.tar.gz" ends in ".TAR.GZ" at offset 3, but its
  // extension starts at 7, so it fails.
  return dot == path.size() - input_ext.size();
}

std::string NormalizedInputExt(std::string_view field) { return WithLeadingDot(UpperCased(field)); }

std::string NormalizedOutputExt(std::string_view field) {
  return WithLeadingDot(std::string(field));
}

void FormNewName(std::string_view path, std::string_view output_ext, const PathSyntax& syntax,
                 std::string* new_path) {
  const std::size_t dot = FindExtension(path, syntax);
  new_path->assign(path.substr(0, dot == std::string_view::npos ? path.size() : dot));
  new_path->append(output_ext);
}

char SeparatorIn(std::string_view field, const PathSyntax& syntax) {
  for (const char byte : field) {
    if (syntax.separators.find(byte) != std::string_view::npos) return byte;
  }
  return 0;
}

}  // namespace extchanger
