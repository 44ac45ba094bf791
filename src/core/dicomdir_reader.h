#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace extchanger {

// A DICOMDIR comes from outside: a CD or an export may hold anything under that name. One
// larger than this is refused rather than read; real ones are a few megabytes at most.
inline constexpr std::size_t kMaxDicomdirBytes = 64 * 1024 * 1024;

// Sequences nest this deep at most; a DICOMDIR's records need two levels, and deeper nesting
// only comes from items of the records that this program never looks into.
inline constexpr int kMaxDicomdirNesting = 8;

// The files a DICOMDIR lists: each directory record's Referenced File ID (0004,1500), its path
// components below the DICOMDIR's folder in upper case (the values are CS, upper case by rule).
// False with `error` set when `bytes` is no DICOMDIR this program can read to its end: no
// "DICM" after the preamble, a transfer syntax other than explicit or implicit VR little
// endian, an element that runs past the end, sequences nested deeper than
// kMaxDicomdirNesting, or more than kMaxDicomdirBytes. Never reads outside `bytes`.
bool ReadReferencedFileIds(std::string_view bytes, std::vector<std::vector<std::string>>* file_ids,
                           std::string* error);

}  // namespace extchanger
