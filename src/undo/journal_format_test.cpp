#include "undo/journal_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace extchanger {
namespace {

std::string Bytes(int count, int first, int step) {
  std::string bytes;
  for (int i = 0; i < count; ++i) bytes.push_back(static_cast<char>(first + i * step));
  return bytes;
}

// The check values of CRC-32C as published with the iSCSI standard, and lengths that leave the
// eight-byte steps a remainder of every size.
TEST(Crc32cTest, GivesTheStandardCheckValues) {
  const struct {
    std::string bytes;
    std::uint32_t crc;
  } cases[] = {
      {"", 0x00000000u},
      {"a", 0xC1D04330u},
      {"123456789", 0xE3069283u},
      {std::string(32, '\0'), 0x8A9136AAu},
      {std::string(32, '\xff'), 0x62A8AB43u},
      {Bytes(32, 0, 1), 0x46DD794Eu},
      {Bytes(32, 31, -1), 0x113FDB5Cu},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Crc32c(c.bytes), c.crc) << "length " << c.bytes.size();
  }
}

TEST(Crc32cTest, ContinuesFromAnEarlierPartAtAnySplit) {
  const std::string bytes = Bytes(45, 7, 13);
  for (std::size_t split = 0; split <= bytes.size(); ++split) {
    const std::string_view all(bytes);
    EXPECT_EQ(Crc32c(all.substr(split), Crc32c(all.substr(0, split))), Crc32c(all))
        << "split at " << split;
  }
}

}  // namespace
}  // namespace extchanger
