#pragma once

#include <cstddef>
#include <string_view>

namespace extchanger {

// How much of a file's start tells whether it is DICOM: the 128-byte preamble and the mark.
inline constexpr std::size_t kDicomSniffBytes = 132;

// Whether a file that starts with `start` (its first kDicomSniffBytes bytes, or all of it when
// it is shorter) is DICOM: "DICM" at byte 128 after the preamble, or, for files written without
// the preamble, as older scanners did, a data set that begins at byte 0 with well-formed elements
// of group 0002 or 0008: explicit VR in either byte order, or implicit VR little endian, which
// carries no VR to check and so must show two elements in ascending order. Elements are read only
// within `start`; one that `start` cuts short counts as whole only when the file goes on beyond.
bool LooksLikeDicom(std::string_view start);

}  // namespace extchanger
