#include "core/one_entry_under_both_spellings.h"

#include "core/ascii.h"

namespace extchanger {

bool IsOneEntryUnderBothSpellings(std::string_view name, std::string_view other,
                                  const std::function<bool(std::string_view)>& lists_exactly) {
  if (!EqualsIgnoringAsciiCase(name, other)) return false;
  // The inode number cannot tell: two hard links share one, and FUSE file systems number names
  // rather than files. Only the listing shows whether both spellings are entries of their own.
  return !(lists_exactly(name) && lists_exactly(other));
}

}  // namespace extchanger
