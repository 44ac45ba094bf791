// Reads a DICOMDIR as the DICOM standard lays a file out: a 128-byte preamble, "DICM", the file
// meta group in explicit VR little endian, then the data set in the transfer syntax that group
// names. Only the directory records' Referenced File IDs are taken; every other element is
// passed over by its length, and its sequences are entered only where their length is
// undefined, to find where they end.
#include "core/dicomdir_reader.h"

#include <cstdint>

#include "core/ascii.h"
#include "core/text_catalog.h"

namespace extchanger {
namespace {

constexpr std::size_t kPreambleBytes = 128;
constexpr std::string_view kPrefix = "DICM";
constexpr std::uint32_t kUndefinedLength = 0xFFFFFFFF;

constexpr std::string_view kExplicitLittleEndian = "1.2.840.10008.1.2.1";
constexpr std::string_view kImplicitLittleEndian = "1.2.840.10008.1.2";

struct Tag {
  std::uint16_t group = 0;
  std::uint16_t element = 0;
  bool operator==(const Tag&) const = default;
};

constexpr Tag kTransferSyntax{0x0002, 0x0010};
constexpr Tag kRecordSequence{0x0004, 0x1220};
constexpr Tag kReferencedFileId{0x0004, 0x1500};
constexpr Tag kItem{0xFFFE, 0xE000};
constexpr Tag kItemEnd{0xFFFE, 0xE00D};
constexpr Tag kSequenceEnd{0xFFFE, 0xE0DD};

struct Element {
  Tag tag;
  std::string_view vr;  // empty in implicit VR
  std::uint32_t length = 0;
};

// Explicit VRs whose length takes four bytes after two reserved ones (PS3.5 7.1.2).
bool HasLongLength(std::string_view vr) {
  for (std::string_view long_vr :
       {"OB", "OD", "OF", "OL", "OV", "OW", "SQ", "SV", "UC", "UN", "UR", "UT", "UV"}) {
    if (vr == long_vr) return true;
  }
  return false;
}

// The components of one Referenced File ID value, "DIR\SUB\FILE " with CS padding.
std::vector<std::string> FileIdComponents(std::string_view value) {
  std::vector<std::string> components;
  std::string component;
  auto finish = [&] {
    while (!component.empty() && (component.back() == ' ' || component.back() == '\0'))
      component.pop_back();
    if (!component.empty()) components.push_back(std::move(component));
    component.clear();
  };
  for (char byte : value) {
    if (byte == '\\') {
      finish();
    } else if (!(byte == ' ' && component.empty())) {
      component += AsciiUpper(byte);
    }
  }
  finish();
  return components;
}

class Reader {
 public:
  Reader(std::string_view bytes, std::vector<std::vector<std::string>>* file_ids,
         std::string* error)
      : bytes_(bytes), file_ids_(file_ids), error_(error) {}

  bool Read() {
    if (bytes_.size() > kMaxDicomdirBytes) return Fail(Localized("it is larger than 64 MiB"));
    if (bytes_.size() < kPreambleBytes + kPrefix.size() ||
        bytes_.substr(kPreambleBytes, kPrefix.size()) != kPrefix) {
      return Fail(Localized("it has no \"DICM\" after its 128-byte preamble"));
    }
    pos_ = kPreambleBytes + kPrefix.size();
    std::string_view syntax;
    if (!ReadMetaGroup(&syntax)) return false;
    if (syntax == kExplicitLittleEndian) {
      explicit_vr_ = true;
    } else if (syntax == kImplicitLittleEndian) {
      explicit_vr_ = false;
    } else if (syntax.empty()) {
      return Fail(Localized("its file meta group names no transfer syntax"));
    } else {
      return Fail(
          Formatted(Localized("its transfer syntax %s is not one this program reads"), {syntax}));
    }
    return ReadDataSet(bytes_.size(), 0, /*in_item=*/false, /*in_record=*/false, /*top=*/true);
  }

 private:
  bool Fail(std::string why) {
    *error_ = std::move(why);
    return false;
  }
  bool Truncated() {
    return Fail(
        Formatted(Localized("it ends inside an element at byte %s"), {std::to_string(pos_)}));
  }

  std::uint16_t Uint16At(std::size_t at) const {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes_[at]) |
                                      static_cast<unsigned char>(bytes_[at + 1]) << 8);
  }
  std::uint32_t Uint32At(std::size_t at) const {
    return static_cast<std::uint32_t>(Uint16At(at)) | static_cast<std::uint32_t>(Uint16At(at + 2))
                                                          << 16;
  }

  // Reads an element's header at pos_, no further than `end`. Items and delimiters have the
  // same form in every transfer syntax: a tag and four bytes of length.
  bool ReadHeader(std::size_t end, bool explicit_vr, Element* element) {
    if (end - pos_ < 8) return Truncated();
    element->tag = Tag{Uint16At(pos_), Uint16At(pos_ + 2)};
    element->vr = std::string_view();
    if (element->tag.group == 0xFFFE || !explicit_vr) {
      element->length = Uint32At(pos_ + 4);
      pos_ += 8;
      return true;
    }
    element->vr = bytes_.substr(pos_ + 4, 2);
    if (!HasLongLength(element->vr)) {
      element->length = Uint16At(pos_ + 6);
      pos_ += 8;
      return true;
    }
    if (end - pos_ < 12) return Truncated();
    element->length = Uint32At(pos_ + 8);
    pos_ += 12;
    return true;
  }

  // A value of defined length that must lie before `end`.
  bool TakeValue(std::size_t end, const Element& element, std::string_view* value) {
    if (element.length == kUndefinedLength || element.length > end - pos_) return Truncated();
    *value = bytes_.substr(pos_, element.length);
    pos_ += element.length;
    return true;
  }

  bool ReadMetaGroup(std::string_view* syntax) {
    while (bytes_.size() - pos_ >= 2 && Uint16At(pos_) == 0x0002) {
      Element element;
      std::string_view value;
      if (!ReadHeader(bytes_.size(), /*explicit_vr=*/true, &element) ||
          !TakeValue(bytes_.size(), element, &value)) {
        return false;
      }
      if (element.tag == kTransferSyntax) {
        while (!value.empty() && (value.back() == '\0' || value.back() == ' '))
          value.remove_suffix(1);
        *syntax = value;
      }
    }
    return true;
  }

  // Whether the items of a sequence are in explicit VR: a sequence written as VR UN holds
  // implicit VR inside (PS3.5 6.2.2), as does every sequence of an implicit VR data set.
  bool ItemsExplicit(const Element& element) const { return explicit_vr_ && element.vr != "UN"; }

  // The elements up to `end`, or inside an item of undefined length up to its delimiter.
  // `in_record`: the data set is a directory record, whose file ID is taken. `top`: the data
  // set of the file itself, which holds the record sequence.
  bool ReadDataSet(std::size_t end, int depth, bool in_item, bool in_record, bool top) {
    while (pos_ < end) {
      Element element;
      if (!ReadHeader(end, explicit_vr_, &element)) return false;
      if (element.tag == kItemEnd) {
        if (in_item && element.length == 0) return true;
        return Fail(Formatted(Localized("it has a stray item delimiter at byte %s"),
                              {std::to_string(pos_ - 8)}));
      }
      if (element.tag.group == 0xFFFE)
        return Fail(Formatted(Localized("it has an item outside a sequence at byte %s"),
                              {std::to_string(pos_ - 8)}));
      const bool records = top && element.tag == kRecordSequence;
      if (element.length == kUndefinedLength) {
        // Undefined length is a sequence's, or encapsulated pixel data's, whose fragments are
        // items too.
        if (!ReadSequence(end, /*defined=*/false, depth + 1, ItemsExplicit(element), records))
          return false;
        continue;
      }
      std::string_view value;
      const std::size_t value_start = pos_;
      if (!TakeValue(end, element, &value)) return false;
      if (in_record && element.tag == kReferencedFileId) {
        std::vector<std::string> components = FileIdComponents(value);
        if (!components.empty()) file_ids_->push_back(std::move(components));
      } else if (records) {
        pos_ = value_start;
        if (!ReadSequence(value_start + value.size(), /*defined=*/true, depth + 1,
                          ItemsExplicit(element), /*records=*/true)) {
          return false;
        }
      }
    }
    if (in_item) return Fail(Localized("it ends inside an item"));
    return true;
  }

  // A sequence's items, to `end` when its length is defined, else to its delimiter. Only the
  // record sequence's items are read; others of defined length are passed over whole.
  bool ReadSequence(std::size_t end, bool defined, int depth, bool items_explicit, bool records) {
    if (depth > kMaxDicomdirNesting)
      return Fail(Formatted(Localized("its sequences nest deeper than %s"),
                            {std::to_string(kMaxDicomdirNesting)}));
    const bool outer_explicit = explicit_vr_;
    explicit_vr_ = items_explicit;
    while (!defined || pos_ < end) {
      Element item;
      if (!ReadHeader(end, /*explicit_vr=*/false, &item)) return false;
      if (item.tag == kSequenceEnd && !defined) break;
      if (item.tag != kItem)
        return Fail(Formatted(Localized("it has no item where a sequence goes on at byte %s"),
                              {std::to_string(pos_ - 8)}));
      if (item.length == kUndefinedLength) {
        if (!ReadDataSet(end, depth, /*in_item=*/true, records, /*top=*/false)) return false;
        continue;
      }
      if (item.length > end - pos_) return Truncated();
      if (records) {
        if (!ReadDataSet(pos_ + item.length, depth, /*in_item=*/false, /*in_record=*/true,
                         /*top=*/false)) {
          return false;
        }
      } else {
        pos_ += item.length;
      }
    }
    explicit_vr_ = outer_explicit;
    return true;
  }

  std::string_view bytes_;
  std::vector<std::vector<std::string>>* file_ids_;
  std::string* error_;
  std::size_t pos_ = 0;
  bool explicit_vr_ = true;
};

}  // namespace

bool ReadReferencedFileIds(std::string_view bytes, std::vector<std::vector<std::string>>* file_ids,
                           std::string* error) {
  file_ids->clear();
  return Reader(bytes, file_ids, error).Read();
}

}  // namespace extchanger
