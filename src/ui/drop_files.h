#pragma once

#include <string>
#include <string_view>
#include <vector>

// The data of a Windows file drop (CF_HDROP, the block behind a drop handle), read from its bytes
// so that a block that lies about its length is never read past its end. Portable: the window
// converts wide names itself.
namespace extchanger {

// The names a drop lists, in its order, as its block holds them.
struct DroppedNames {
  bool wide = false;
  std::vector<std::string> ansi;      // when not `wide`: in the system's ANSI code page
  std::vector<std::u16string> utf16;  // when `wide`
};

// The size of the block's header (DROPFILES): where the list starts (pFiles, 4 bytes), the drop
// point (8), whether it was in the non-client area (4), whether the names are UTF-16 (fWide, 4),
// each little-endian.
inline constexpr std::size_t kDropFilesHeader = 20;

// Reads the list at pFiles: names, each ended by a NUL (a zero unit when wide), the list by one
// more. Only `block` is read: a name it cuts off before its NUL is left out, as is everything
// of a block shorter than the header or whose list would start inside the header.
DroppedNames ReadDropFiles(std::string_view block);

}  // namespace extchanger
