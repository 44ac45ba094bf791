#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

// The portable texts in the user's language. Each text is written in English and asks the
// catalog in use for its words; without one (the Windows build, a locale without a catalog, the
// tests) every text stays the English one, byte for byte. The core knows no catalog format: the
// Linux program fills this with gettext's.
namespace extchanger {

class TextCatalog {
 public:
  virtual ~TextCatalog() = default;

  // `english` in the catalog's language; `english` itself when the catalog lacks it.
  virtual const char* Text(const char* english) const = 0;

  // The form of a counted text that fits `count` in the catalog's language (Russian has three);
  // without a translation `one` for 1 and `many` for any other count, as English has it.
  virtual const char* CountedText(const char* one, const char* many, std::uint64_t count) const = 0;
};

// Makes `catalog` the one the texts ask from now on; null gives the English texts. Set once at
// the start, before any thread asks.
void UseTextCatalog(const TextCatalog* catalog);

// `english` in the user's language. Its argument is a literal, so that the catalogs' update
// finds every text (scripts/update-translations.sh).
const char* Localized(const char* english);

// The form of a counted text that fits `count` in the user's language.
const char* LocalizedCount(const char* one, const char* many, std::uint64_t count);

// Marks a text kept as a constant for the catalogs' update; it is translated where it is shown,
// with Localized.
constexpr const char* ToLocalize(const char* english) { return english; }

// `pattern` with each "%s" replaced by the next of `values` and each "%N$s" by the N-th, since a
// translation may have to put them in another order; "%%" is "%". The English patterns use
// "%s" alone, so their result is what the texts were before they were patterns.
std::string Formatted(std::string_view pattern, std::initializer_list<std::string_view> values);

}  // namespace extchanger
