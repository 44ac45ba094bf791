// Feeds any bytes to the reader of a Windows drop's block as the block itself, sized exactly, so
// that AddressSanitizer sees any read past its end. Checks its promises: names are never empty
// and hold no NUL unit, they come in the form the header says, they fit in the block, and the
// block the shell would make of them reads back as the same names.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "ui/drop_files.h"

namespace {

void AppendUint32(std::uint32_t value, std::string* out) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

void AppendUnit(char unit, std::string* out) { out->push_back(unit); }

void AppendUnit(char16_t unit, std::string* out) {
  out->push_back(static_cast<char>(unit & 0xff));
  out->push_back(static_cast<char>(unit >> 8));
}

// The block as the shell makes it: header, the list right after it.
template <typename Name>
std::string ShellBlock(const std::vector<Name>& names, bool wide) {
  std::string block;
  AppendUint32(extchanger::kDropFilesHeader, &block);
  AppendUint32(0, &block);
  AppendUint32(0, &block);
  AppendUint32(0, &block);
  AppendUint32(wide ? 1 : 0, &block);
  for (const Name& name : names) {
    for (const auto unit : name) AppendUnit(unit, &block);
    AppendUnit(typename Name::value_type{0}, &block);
  }
  AppendUnit(typename Name::value_type{0}, &block);
  return block;
}

template <typename Name>
void CheckNames(const std::vector<Name>& names, std::size_t block_size) {
  std::size_t bytes = 0;
  for (const Name& name : names) {
    CHECK(!name.empty());
    CHECK(name.find(typename Name::value_type{0}) == Name::npos);
    bytes += (name.size() + 1) * sizeof(typename Name::value_type);
  }
  CHECK(names.empty() || extchanger::kDropFilesHeader + bytes <= block_size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view block(reinterpret_cast<const char*>(data), size);
  const extchanger::DroppedNames names = extchanger::ReadDropFiles(block);
  CHECK(names.wide ? names.ansi.empty() : names.utf16.empty());
  CheckNames(names.ansi, size);
  CheckNames(names.utf16, size);

  const extchanger::DroppedNames again =
      names.wide ? extchanger::ReadDropFiles(ShellBlock(names.utf16, true))
                 : extchanger::ReadDropFiles(ShellBlock(names.ansi, false));
  CHECK(again.wide == names.wide);
  CHECK(again.ansi == names.ansi);
  CHECK(again.utf16 == names.utf16);
  return 0;
}
