#include "app/gettext_catalog_posix.h"

#include <libintl.h>
#include <sys/stat.h>

#include <string_view>

namespace extchanger {
namespace {

constexpr char kDomain[] = "extchanger";

bool IsFolder(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

GettextCatalog::GettextCatalog(const std::string& folder) {
  bindtextdomain(kDomain, folder.c_str());
}

const char* GettextCatalog::Text(const char* english) const { return dgettext(kDomain, english); }

const char* GettextCatalog::CountedText(const char* one, const char* many,
                                        std::uint64_t count) const {
  // ngettext takes an unsigned long, which is 64 bits wide on every Linux target of ours.
  return dngettext(kDomain, one, many, static_cast<unsigned long>(count));
}

std::string GettextCatalog::Language() const {
  // The translation of the empty text is the header of the catalog found, if one was.
  const std::string_view header = dgettext(kDomain, "");
  constexpr std::string_view kField = "\nLanguage: ";
  const std::size_t field = ("\n" + std::string(header)).find(kField);
  if (field == std::string::npos) return "";
  const std::size_t start = field + kField.size() - 1;
  return std::string(header.substr(start, header.find('\n', start) - start));
}

std::string CatalogFolder(const std::string& program_folder) {
  const std::string& folder = program_folder;
  const std::string beside = folder + "/locale";
  return IsFolder(beside) ? beside : folder + "/" EXTCHANGER_LOCALE_FROM_BIN;
}

}  // namespace extchanger
