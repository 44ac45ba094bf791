#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace extchanger {

// A stored value: its registry type and its data bytes.
struct RegValue {
  std::uint32_t type = 0;
  std::string data;
};

// A document in the registry's export format (REGEDIT4), seen through the section of one key.
// Only that section's lines are interpreted; every other line (other sections, comments, blank
// lines, the line ends) is kept byte for byte, so an edit changes only the lines of the value
// it sets.
class RegFile {
 public:
  // Parses `text` for the key named `key`, as "HKEY_CURRENT_USER\Software\Morlan". Section and
  // value names are matched without regard to letter case, as the registry does; folding the
  // ASCII letters covers every name this program uses, and other bytes compare exactly.
  RegFile(std::string_view text, std::string key);

  // True when the "REGEDIT4" header is missing from a document that is not blank, or when a
  // line of the key's section cannot be parsed. Such a document must not be edited or saved.
  bool damaged() const { return damaged_; }

  // True when the document holds the key's section (an empty one counts).
  bool has_section() const { return insert_after_.has_value(); }

  // The value named `name` (the empty name is the default value, "@"), taken from its last
  // line as an import would take it; nullopt when the section does not hold it.
  std::optional<RegValue> Find(std::string_view name) const;

  // Appends the key's empty section, preceded by the header when the document is blank. Does
  // nothing when the section is already there. Not for a damaged document.
  void AddSection();

  // Sets the value `name` (printable) to `text` as REG_SZ, the text's bytes and a NUL: as
  // "Name"="text" when the text is printable, else as hex(1) bytes. The value's last line is
  // replaced in place and its earlier lines removed; a new value goes to the end of the
  // section, which is added when missing. Not for a damaged document.
  void SetText(std::string_view name, std::string_view text);

  // The whole document.
  std::string Text() const;

 private:
  struct Line {
    std::string body;  // without the line end
    std::string end;   // "\n", "\r\n", or "" for a last line without one
  };
  // One value line of the key's section, continuation lines included.
  struct Entry {
    std::string name;
    std::size_t first_line = 0;
    std::size_t last_line = 0;
    RegValue value;
  };

  // Rebuilds everything below from lines_.
  void Parse();
  // Reads the value starting at lines_[*index]; on success leaves *index at its last line.
  bool ParseValue(std::size_t* index, Entry* entry) const;
  // Line end for lines this class adds: that of the document's first line.
  std::string_view LineEnd() const;
  // Gives the last line a line end, so that lines can follow it.
  void EndLastLine();

  std::string key_;             // the section's name, without brackets
  std::vector<Line> lines_;     // the whole document
  bool damaged_ = false;        // see damaged()
  bool blank_ = false;          // nothing but blank lines, so no header yet
  std::vector<Entry> entries_;  // the key's values in document order
  // Last line of the key's last section that is its header or belongs to a value.
  std::optional<std::size_t> insert_after_;
};

}  // namespace extchanger
