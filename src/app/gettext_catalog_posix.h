#pragma once

#include <string>

#include "core/text_catalog.h"

namespace extchanger {

// The portable texts' catalog on Linux: gettext's extchanger.mo for the language the user's
// locale asks for (LANGUAGE, LC_ALL, LC_MESSAGES, LANG, as gettext reads them), from
// `folder`/LANG/LC_MESSAGES. Without one, as in the C locale, the texts stay English. Needs the
// locale set from the environment (setlocale) first.
class GettextCatalog : public TextCatalog {
 public:
  explicit GettextCatalog(const std::string& folder);

  const char* Text(const char* english) const override;
  const char* CountedText(const char* one, const char* many, std::uint64_t count) const override;

  // The language of the catalog gettext found, as the catalog names itself ("de", "pt_BR");
  // empty when none was found and the texts are English.
  std::string Language() const;
};

// The folder of the catalogs of the program in `program_folder`: "locale" beside it in the build
// tree, or the installation's share/locale.
std::string CatalogFolder(const std::string& program_folder);

}  // namespace extchanger
