// A drop's paths, read from its block, against what the system's own DragQueryFileW reads from
// the same block.
#include "ui/win32/drop_intake_win32.h"

#include <shellapi.h>
// DROPFILES, the header of a drop's block.
#include <shlobj.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/wide_text_win32.h"

namespace extchanger {
namespace {

// A drop handle holding `list` after a DROPFILES header, in movable memory as the shell makes it.
HDROP MakeBlock(const std::string& list, bool wide) {
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + list.size());
  auto* block = static_cast<char*>(GlobalLock(memory));
  auto* header = reinterpret_cast<DROPFILES*>(block);
  header->pFiles = sizeof(DROPFILES);
  header->fWide = wide ? TRUE : FALSE;
  std::memcpy(block + sizeof(DROPFILES), list.data(), list.size());
  GlobalUnlock(memory);
  return static_cast<HDROP>(memory);
}

std::string Utf16Bytes(const std::u16string& text) {
  return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}

// The paths as DragQueryFileW gives them, each asked for by its length first, in UTF-8.
PathList SystemsPaths(HDROP drop) {
  PathList paths;
  for (UINT index = 0;; ++index) {
    const UINT length = DragQueryFileW(drop, index, nullptr, 0);
    if (length == 0) break;
    std::wstring name(length + 1, L'\0');
    DragQueryFileW(drop, index, name.data(), length + 1);
    name.resize(name.find(L'\0'));
    paths.push_back(Utf8FromWide(name));
  }
  return paths;
}

TEST(DroppedPathsTest, ReadsWhatTheSystemReads) {
  using std::string_literals::operator""s;
  const std::string long_name = "C:\\" + std::string(300, 'x') + ".img";
  const struct {
    const char* label;
    std::string list;
    bool wide;
  } cases[] = {
      {"narrow", "C:\\a.img\0D:\\sub\0\\\\server\\share\\b.img\0\0"s, false},
      {"narrow, beyond MAX_PATH", long_name + "\0C:\\a.img\0\0"s, false},
      {"narrow, UTF-8 bytes", "C:\\caf\xC3\xA9.img\0\0"s, false},
      {"narrow, nothing", "\0\0"s, false},
      {"wide", Utf16Bytes(u"C:\\a.img\0D:\\sub\0\0"s), true},
      {"wide, beyond ASCII", Utf16Bytes(u"C:\\caf\u00e9 \u65e5\u672c.img\0\0"s), true},
      {"wide, nothing", Utf16Bytes(u"\0"s), true},
  };
  for (const auto& c : cases) {
    const HDROP drop = MakeBlock(c.list, c.wide);
    EXPECT_EQ(DroppedPaths(drop), SystemsPaths(drop)) << c.label;
    GlobalFree(drop);
  }
}

TEST(DroppedPathsTest, ABlockWithoutItsListEndGivesItsWholeNamesOnly) {
  using std::string_literals::operator""s;
  const HDROP drop = MakeBlock("C:\\a.img\0C:\\b.im"s, false);
  EXPECT_EQ(DroppedPaths(drop), PathList{"C:\\a.img"});
  GlobalFree(drop);
}

}  // namespace
}  // namespace extchanger
