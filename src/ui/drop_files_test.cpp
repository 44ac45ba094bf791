/*
 * Checks the drop reader against blocks built byte by byte, so that no window or shell is needed.
 * Header makes the fixed part, each case appends a name list, and the two tables run narrow and
 * wide blocks through ReadDropFiles. Both tests also check that the list of the other kind stays
 * empty.
 */
#include "ui/drop_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace extchanger {
namespace {

// Lowest byte first, whatever the host's own order: 24 becomes 18 00 00 00 in hex.
void AppendUint32(std::uint32_t value, std::string* out) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// A DROPFILES header: the list at `start`, the point (3, 4), not in the non-client area.
std::string Header(std::uint32_t start, bool wide) {
  // Five fields of four bytes make the 20 bytes of kDropFilesHeader, so a start of 20 puts the
  // list directly behind them.
  std::string block;
  AppendUint32(start, &block);
  AppendUint32(3, &block);
  AppendUint32(4, &block);
  AppendUint32(0, &block);
  AppendUint32(wide ? 1 : 0, &block);
  return block;
}

// UTF-16 little-endian bytes of `text`.
std::string Utf16Bytes(const std::u16string& text) {
  std::string bytes;
  for (const char16_t unit : text) {
    // Low byte first, so U+0100 becomes 00 01: a zero byte inside a unit that is not zero.
    bytes.push_back(static_cast<char>(unit & 0xff));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

// The s suffix keeps the NULs inside the literals, where a plain C string would end at the first.
// A start of 24 skips the four x's after the 20-byte header. A start of 0xFFFFFFFF must be turned
// away before it is used as an offset.
TEST(ReadDropFilesTest, NamesOfANarrowBlockInOrder) {
  using std::string_literals::operator""s;
  const struct {
    const char* label;
    std::string block;
    std::vector<std::string> names;
  } cases[] = {
      {"as the shell makes it", Header(20, false) + "C:\\a.img\0D:\\b\0\0"s,
       {"C:\\a.img", "D:\\b"}},
      {"bytes above 0x7F kept", Header(20, false) + "C:\\caf\xE9.img\0\0"s, {"C:\\caf\xE9.img"}},
      {"list further on", Header(24, false) + "xxxxC:\\a\0\0"s, {"C:\\a"}},
      {"empty list", Header(20, false) + "\0\0"s, {}},
      {"what follows the list's end is not read", Header(20, false) + "a\0\0b\0\0"s, {"a"}},
      {"a name ended by the block's end is whole", Header(20, false) + "a\0b\0"s, {"a", "b"}},
      {"a name cut off by the block's end is left out", Header(20, false) + "a\0bc"s, {"a"}},
      {"list starting at the block's end", Header(20, false), {}},
      {"list starting past the block's end", Header(0xFFFFFFFF, false) + "a\0\0"s, {}},
      {"list starting inside the header", Header(4, false) + "a\0\0"s, {}},
      {"block shorter than its header", Header(20, false).substr(0, 19), {}},
      {"nothing", "", {}},
  };
  for (const auto& c : cases) {
    const DroppedNames names = ReadDropFiles(c.block);
    EXPECT_FALSE(names.wide) << c.label;
    EXPECT_EQ(names.ansi, c.names) << c.label;
    EXPECT_TRUE(names.utf16.empty()) << c.label;
  }
}

// The list at offset 21 shows that units need no alignment, as they are put together from single
// bytes. The cut-off case drops the two closing NULs (4 bytes) and 3 bytes more, the final b and
// half of the backslash before it, so the second name has no NUL and only the first is returned.
TEST(ReadDropFilesTest, NamesOfAWideBlockInOrder) {
  const std::u16string first = u"C:\\caf\u00e9 \u65e5\u672c.img";
  const std::u16string second = u"\\\\server\\share\\b";
  // The NULs are added as single characters, because a literal holding them would be cut at the
  // first one.
  const std::string list = Utf16Bytes(first + u'\0' + second + u'\0' + u'\0');
  const struct {
    const char* label;
    std::string block;
    std::vector<std::u16string> names;
  } cases[] = {
      {"as the shell makes it", Header(20, true) + list, {first, second}},
      {"list at an odd offset", Header(21, true) + "x" + list, {first, second}},
      {"a zero byte is not a zero unit", Header(20, true) + Utf16Bytes(u"\u0100a") + Utf16Bytes({0, 0}),
       {u"\u0100a"}},
      {"a name cut off by the block's end is left out",
       Header(20, true) + list.substr(0, list.size() - 4 - 3), {first}},
      {"half a unit at the end is not read", Header(20, true) + Utf16Bytes(u"ab") + "\0",
       {}},
      {"empty list", Header(20, true) + Utf16Bytes({0}), {}},
  };
  for (const auto& c : cases) {
    const DroppedNames names = ReadDropFiles(c.block);
    // The flag comes from the header, so it is set even when the list is empty.
    EXPECT_TRUE(names.wide) << c.label;
    EXPECT_EQ(names.utf16, c.names) << c.label;
    EXPECT_TRUE(names.ansi.empty()) << c.label;
  }
}

}  // namespace
}  // namespace extchanger
