/*
 * Converts text between UTF-16 bytes, low byte first, and UTF-8, and checks whether bytes are
 * UTF-8. Both decoding directions go through a code point: units are joined into one and spelled
 * out by AppendUtf8, while UTF-8 is read by NextCodePoint and split into units. A surrogate
 * without its partner survives the conversion to UTF-8 and back, though IsUtf8 rejects its
 * three-byte form. No state is kept between calls.
 */
#include "settings/utf16.h"

#include <cstdint>

namespace extchanger {
namespace {

constexpr std::uint32_t kFirstSurrogate = 0xD800;
constexpr std::uint32_t kFirstLowSurrogate = 0xDC00;
constexpr std::uint32_t kLastSurrogate = 0xDFFF;

void AppendUtf8(std::uint32_t code_point, std::string* text) {
  const auto byte = [](std::uint32_t value) { return static_cast<char>(value); };
  if (code_point < 0x80) {
    *text += byte(code_point);
  } else if (code_point < 0x800) {
    *text += byte(0xC0 | code_point >> 6);
    *text += byte(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    *text += byte(0xE0 | code_point >> 12);
    *text += byte(0x80 | (code_point >> 6 & 0x3F));
    *text += byte(0x80 | (code_point & 0x3F));
  } else {
    *text += byte(0xF0 | code_point >> 18);
    *text += byte(0x80 | (code_point >> 12 & 0x3F));
    *text += byte(0x80 | (code_point >> 6 & 0x3F));
    *text += byte(0x80 | (code_point & 0x3F));
  }
}

// `unit` must be below 0x10000, as higher bits would be lost.
void AppendUnit(std::uint32_t unit, std::string* units) {
  *units += static_cast<char>(unit & 0xFF);
  *units += static_cast<char>(unit >> 8);
}

// The code point that starts `text` at `*at`, which then moves past it; nullopt for bytes that
// are not UTF-8. Lone surrogates count as UTF-8 when `surrogates` allows them.
std::optional<std::uint32_t> NextCodePoint(std::string_view text, std::size_t* at,
                                           bool surrogates) {
  // Plain char may be signed, which would break the comparisons with 0x80 and the shifts.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(*at);
  std::size_t length = 0;
  std::uint32_t code_point = 0;
  std::uint32_t smallest = 0;  // below it, a shorter form exists: overlong
  if (lead < 0x80) {
    ++*at;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, code_point = lead & 0x1F, smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code_point = lead & 0x0F, smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code_point = lead & 0x07, smallest = 0x10000;
  } else {
    return std::nullopt;
  }
  // Callers keep `*at` below the size, so the subtraction cannot wrap.
  if (text.size() - *at < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(*at + i) & 0xC0) != 0x80) return std::nullopt;
    code_point = code_point << 6 | (byte(*at + i) & 0x3F);
  }
  // C0 80 decodes to 0, below 0x80, and is refused as overlong; F4 90 80 80 gives 0x110000, past
  // the last code point.
  if (code_point < smallest || code_point > 0x10FFFF) return std::nullopt;
  if (!surrogates && code_point >= kFirstSurrogate && code_point <= kLastSurrogate) {
    return std::nullopt;
  }
  *at += length;
  return code_point;
}

}  // namespace

std::string Utf16LeToUtf8(std::string_view units) {
  std::string text;
  const auto unit = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(units[i]) |
                                      static_cast<unsigned char>(units[i + 1]) << 8);
  };
  // Rounding down to even drops an odd last byte, so unit() never reads past the end.
  const std::size_t count = units.size() / 2 * 2;
  for (std::size_t i = 0; i < count; i += 2) {
    const std::uint32_t first = unit(i);
    if (first >= kFirstSurrogate && first < kFirstLowSurrogate && i + 2 < count) {
      const std::uint32_t second = unit(i + 2);
      if (second >= kFirstLowSurrogate && second <= kLastSurrogate) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        AppendUtf8(0x10000 + ((first - kFirstSurrogate) << 10) + (second - kFirstLowSurrogate),
                   &text);
        i += 2;
        continue;
      }
    }
    // An unpaired surrogate also lands here and becomes three bytes.
    AppendUtf8(first, &text);
  }
  return text;
}

std::optional<std::string> Utf8ToUtf16Le(std::string_view text) {
  std::string units;
  for (std::size_t at = 0; at < text.size();) {
    // A failure leaves `at` unmoved, so the loop must end here.
    const std::optional<std::uint32_t> code_point = NextCodePoint(text, &at, true);
    if (!code_point) return std::nullopt;
    if (*code_point < 0x10000) {
      AppendUnit(*code_point, &units);
    } else {
      // The reverse split: 0x1F600 leaves 0xF600, whose top bits 0x3D give D83D and low ten bits
      // 0x200 give DE00.
      AppendUnit(kFirstSurrogate + ((*code_point - 0x10000) >> 10), &units);
      AppendUnit(kFirstLowSurrogate + ((*code_point - 0x10000) & 0x3FF), &units);
    }
  }
  return units;
}

// Empty text passes.
bool IsUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    if (!NextCodePoint(text, &at, false)) return false;
  }
  return true;
}

}  // namespace extchanger
