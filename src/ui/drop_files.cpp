#include "ui/drop_files.h"

#include <cstdint>

namespace extchanger {
namespace {

std::uint32_t ReadUint32(std::string_view bytes) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
  }
  return value;
}

// The names of `list`, whose units are those of `Name`: bytes, or UTF-16 units little-endian.
template <typename Name>
std::vector<Name> Names(std::string_view list) {
  constexpr std::size_t kUnit = sizeof(typename Name::value_type);
  std::vector<Name> names;
  Name name;
  for (std::size_t at = 0; at + kUnit <= list.size(); at += kUnit) {
    typename Name::value_type unit = 0;
    for (std::size_t i = kUnit; i-- > 0;) {
      unit = static_cast<typename Name::value_type>((unit << 8) |
                                                    static_cast<unsigned char>(list[at + i]));
    }
    if (unit != 0) {
      name.push_back(unit);
      continue;
    }
    if (name.empty()) break;  // the list's own end
    names.push_back(std::move(name));
    name.clear();
  }
  return names;
}

}  // namespace

DroppedNames ReadDropFiles(std::string_view block) {
  DroppedNames names;
  if (block.size() < kDropFilesHeader) return names;
  const std::uint32_t start = ReadUint32(block);
  names.wide = ReadUint32(block.substr(16)) != 0;
  // A list inside the header would read the header's fields as names.
  if (start < kDropFilesHeader || start >= block.size()) return names;
  const std::string_view list = block.substr(start);
  if (names.wide) {
    names.utf16 = Names<std::u16string>(list);
  } else {
    names.ansi = Names<std::string>(list);
  }
  return names;
}

}  // namespace extchanger
