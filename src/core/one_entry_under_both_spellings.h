#pragma once

#include <functional>
#include <string_view>

namespace extchanger {

// Whether `name` and `other`, both present in one folder, are one entry that a case-insensitive
// folder shows under both spellings, rather than two entries of their own (two hard links, or
// two files of a folder that tells letter case apart). `lists_exactly(spelling)` tells whether
// the folder's listing holds an entry spelled exactly so, byte for byte.
bool IsOneEntryUnderBothSpellings(std::string_view name, std::string_view other,
                                  const std::function<bool(std::string_view)>& lists_exactly);

}  // namespace extchanger
