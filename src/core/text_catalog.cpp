/*
 * Keeps the one catalog that the whole program's texts go through and fills their placeholders. A
 * text is looked up first, by Localized or LocalizedCount, and its pattern then goes to Formatted,
 * so a translation can reorder the values.
 */
#include "core/text_catalog.h"

#include <cstddef>

namespace extchanger {
namespace {

// Not owned: a catalog must outlive its use here.
const TextCatalog* current_catalog = nullptr;

}  // namespace

void UseTextCatalog(const TextCatalog* catalog) { current_catalog = catalog; }

const char* Localized(const char* english) {
  return current_catalog != nullptr ? current_catalog->Text(english) : english;
}

const char* LocalizedCount(const char* one, const char* many, std::uint64_t count) {
  if (current_catalog != nullptr) return current_catalog->CountedText(one, many, count);
  return count == 1 ? one : many;
}

std::string Formatted(std::string_view pattern, std::initializer_list<std::string_view> values) {
  std::string text;
  std::size_t next = 0;
  std::size_t at = 0;
  while (at < pattern.size()) {
    const std::size_t percent = pattern.find('%', at);
    // Without a further "%", `percent` is npos and the length reaches past the end, so substr
    // takes the whole tail.
    text += pattern.substr(at, percent - at);
    if (percent == std::string_view::npos) break;
    at = percent + 1;
    std::size_t index = next;
    std::size_t digits = at;
    while (digits < pattern.size() && pattern[digits] >= '0' && pattern[digits] <= '9') ++digits;
    if (digits > at && digits + 1 < pattern.size() && pattern[digits] == '$' &&
        pattern[digits + 1] == 's') {
      // "%2$s" gives index 1 and leaves `next` alone.
      index = std::stoul(std::string(pattern.substr(at, digits - at))) - 1;
      at = digits + 2;
    } else if (at < pattern.size() && pattern[at] == 's') {
      ++next;
      ++at;
    } else {
      // "%%", or a "%" that starts no placeholder: kept as the text shows it.
      if (at < pattern.size() && pattern[at] == '%') ++at;
      text += '%';
      continue;
    }
    // A placeholder without a value adds nothing.
    if (index < values.size()) text += *(values.begin() + index);
  }
  return text;
}

}  // namespace extchanger
