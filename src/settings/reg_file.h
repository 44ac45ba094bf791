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

// Where a document cannot be parsed: its line, counted from 1, and what is wrong there.
struct RegParseError {
  std::size_t line = 0;
  std::string what;

  friend bool operator==(const RegParseError&, const RegParseError&) = default;
};

// A document in the registry's export format, seen through the section of one key: REGEDIT4, or
// Windows' own "Windows Registry Editor Version 5.00" as its registry editor writes it (UTF-16LE
// with a byte-order mark) or as it reads it too (UTF-8, with or without the mark). Only that
// section's lines are interpreted; every other line (other sections, comments, blank lines, the
// line ends) is kept byte for byte, and so are the header and the encoding, so an edit changes
// only the lines of the value it sets.
class RegFile {
 public:
  // Parses `text` for the key named `key`, as "HKEY_CURRENT_USER\Software\Morlan". Section and
  // value names are matched without regard to letter case, as the registry does; folding the
  // ASCII letters covers every name this program uses, and other bytes compare exactly.
  RegFile(std::string_view text, std::string key);

  // True when the header is missing from a document that is not blank, when a UTF-16 document
  // ends in half a character, or when a line of the key's section cannot be parsed. Such a
  // document must not be edited or saved.
  bool damaged() const { return error_.has_value(); }

  // Where and why the document is damaged; nullopt when it is not.
  const std::optional<RegParseError>& error() const { return error_; }

  // True when the document holds the key's section (an empty one counts).
  bool has_section() const { return insert_after_.has_value(); }

  // The value named `name` (the empty name is the default value, "@"), taken from its last
  // line as an import would take it; nullopt when the section does not hold it. Text is given
  // in UTF-8 whatever the document's encoding, as the registry's ANSI calls give it to a program
  // whose code page is UTF-8.
  std::optional<RegValue> Find(std::string_view name) const;

  // Appends the key's empty section, preceded by the header when the document is blank. Does
  // nothing when the section is already there. Not for a damaged document.
  void AddSection();

  // Sets the value `name` (printable) to `text` as REG_SZ, the text's bytes and a NUL: as
  // "Name"="text" when the text is printable, else as hex(1) data. The value's last line is
  // replaced in place and its earlier lines removed; a new value goes to the end of the
  // section, which is added when missing. False, and nothing changed, when the document holds
  // Unicode (Windows' own format, or UTF-16) and `text` is not UTF-8. Not for a damaged document.
  [[nodiscard]] bool SetText(std::string_view name, std::string_view text);

  // The whole document, in its encoding.
  std::string Text() const;

 private:
  // How the document's bytes hold its characters.
  enum class Encoding {
    kBytes,        // as they are: ASCII, UTF-8 or a code page
    kUtf8WithBom,  // UTF-8 behind EF BB BF
    kUtf16Le,      // UTF-16LE behind FF FE; the lines below hold it as UTF-8
  };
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
  std::optional<RegParseError> ParseValue(std::size_t* index, Entry* entry) const;
  // Reads the hex data that starts with `rest` on lines_[*index] and may go on over the lines
  // after it; on success leaves *index at its last line.
  std::optional<RegParseError> ParseHexData(std::string_view rest, std::size_t* index,
                                            std::string* bytes) const;
  // Whether the document keeps its text as Unicode, so that only UTF-8 can go into it.
  bool unicode() const { return version5_ || encoding_ == Encoding::kUtf16Le; }
  // Line end for lines this class adds: that of the document's first line.
  std::string_view LineEnd() const;
  // Gives the last line a line end, so that lines can follow it.
  void EndLastLine();

  std::string key_;  // the section's name, without brackets
  Encoding encoding_ = Encoding::kBytes;
  std::string half_character_;          // a UTF-16 document's odd last byte, kept as it was
  std::vector<Line> lines_;             // the whole document, without a byte-order mark
  bool version5_ = false;               // Windows' own header: string data in hex is UTF-16LE
  std::optional<RegParseError> error_;  // see damaged()
  bool blank_ = false;                  // nothing but blank lines, so no header yet
  std::vector<Entry> entries_;          // the key's values in document order
  // Last line of the key's last section that is its header or belongs to a value.
  std::optional<std::size_t> insert_after_;
};

}  // namespace extchanger
