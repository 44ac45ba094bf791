#pragma once

namespace extchanger {

// How a run chooses its files and names them beyond the two extension fields. The default is
// the window's rule, and the only one of the Windows program: files whose extension equals the
// input extension, which the output extension replaces.
struct FileRules {
  // Every file matches, whatever its extension or none; the input field is not compared.
  bool every_file = false;
  // The new name is the whole old name followed by the output extension, which must not be
  // empty; a name that ends with the output extension already (letter case ignored) is left
  // alone. For names whose last "." starts no extension: a UID's last number, ".IMA".
  bool append = false;
  // Only files whose content is DICOM (dicom_sniff.h) match; the others keep their names and are
  // counted.
  bool only_dicom = false;

  friend bool operator==(const FileRules&, const FileRules&) = default;
};

}  // namespace extchanger
