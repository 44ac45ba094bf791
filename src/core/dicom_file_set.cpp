/*
 * Decides which files keep their names on account of a DICOMDIR. One constructor joins the listed
 * components into paths relative to its folder; the other records why the index could not be read,
 * which makes Keeps accept every path.
 */
#include "core/dicom_file_set.h"

#include <utility>

#include "core/ascii.h"

namespace extchanger {

bool IsDicomdirName(std::string_view name) { return EqualsIgnoringAsciiCase(name, "DICOMDIR"); }

DicomFileSet::DicomFileSet(std::string dicomdir_path, std::size_t dir_length,
                           const std::vector<std::vector<std::string>>& file_ids, char separator)
    : dicomdir_path_(std::move(dicomdir_path)), dir_length_(dir_length), readable_(true) {
  for (const std::vector<std::string>& components : file_ids) {
    std::string path;
    for (const std::string& component : components) {
      if (!path.empty()) path += separator;
      path += component;
    }
    listed_.insert(std::move(path));
  }
}

DicomFileSet::DicomFileSet(std::string dicomdir_path, std::size_t dir_length, std::string reason)
    : dicomdir_path_(std::move(dicomdir_path)),
      dir_length_(dir_length),
      readable_(false),
      reason_(std::move(reason)) {}

bool DicomFileSet::Keeps(std::string_view path) const {
  if (!readable_) return true;
  // `path` must hold at least `dir_length_` bytes, or substr throws. With the folder "CD/",
  // "CD/DICOM/im000002" is looked up as "DICOM/IM000002".
  std::string upper(path.substr(dir_length_));
  for (char& byte : upper) byte = AsciiUpper(byte);
  return listed_.find(upper) != listed_.end();
}

}  // namespace extchanger
