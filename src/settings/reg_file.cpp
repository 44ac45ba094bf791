/*
 * Splits registry export text into lines, indexes the values of one key, and edits the text by
 * swapping whole lines. The constructor does the splitting and calls Parse, which hands each value
 * line of the section to ParseValue and the small parsers above it. Find reads only that index.
 * AddSection and SetText change lines_ and then run Parse again, because entries_ and
 * insert_after_ hold line numbers that an insertion or removal makes stale.
 */
#include "settings/reg_file.h"

#include <algorithm>
#include <utility>

#include "core/ascii.h"
#include "settings/registry.h"

namespace extchanger {
namespace {

constexpr std::string_view kHeader = "REGEDIT4";
// Hex data is wrapped before a line would pass this width, as the registry editor does.
constexpr std::size_t kLineWidth = 79;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The result is a view into the caller's storage, so it must not outlive the string it came from.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view TrimFront(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  return text;
}

// `*text` moves only on a match, so ParseValue can try "dword:" and then "hex" on the same input.
bool ConsumePrefixIgnoreCase(std::string_view* text, std::string_view prefix) {
  if (text->size() < prefix.size() ||
      !EqualsIgnoringAsciiCase(text->substr(0, prefix.size()), prefix)) {
    return false;
  }
  text->remove_prefix(prefix.size());
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = AsciiLower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A hexadecimal number of 1 to 8 digits, the whole of `text`.
std::optional<std::uint32_t> ParseHexNumber(std::string_view text) {
  // Eight digits fill exactly 32 bits, so the multiplication below cannot overflow.
  if (text.empty() || text.size() > 8) return std::nullopt;
  std::uint32_t number = 0;
  for (char c : text) {
    const int digit = HexDigit(c);
    if (digit < 0) return std::nullopt;
    number = number * 16 + static_cast<std::uint32_t>(digit);
  }
  return number;
}

// A quoted string at the start of `*text` with the escapes \\ and \"; the rest is left in
// `*text`.
std::optional<std::string> ParseQuoted(std::string_view* text) {
  if (text->empty() || text->front() != '"') return std::nullopt;
  std::string result;
  for (std::size_t i = 1; i < text->size(); ++i) {
    const char c = (*text)[i];
    if (c == '"') {
      // Drops the closing quote too, so the caller goes on with what follows it. On failure
      // `*text` is left as it was.
      text->remove_prefix(i + 1);
      return result;
    }
    if (c == '\\') {
      if (i + 1 == text->size()) return std::nullopt;
      const char escaped = (*text)[++i];
      // Any other escape fails the whole string, which makes Parse mark the document as damaged.
      if (escaped != '\\' && escaped != '"') return std::nullopt;
      result += escaped;
    } else {
      result += c;
    }
  }
  return std::nullopt;
}

// Comma-separated two-digit hex bytes; an empty list is zero bytes.
std::optional<std::string> ParseHexBytes(std::string_view text) {
  std::string bytes;
  text = Trim(text);
  // Has to be checked before the loop, which demands an item on each pass. So "" gives zero bytes,
  // but "00," fails on the empty item after the comma.
  if (text.empty()) return bytes;
  while (true) {
    const std::size_t comma = text.find(',');
    const std::string_view item = Trim(text.substr(0, comma));
    if (item.size() != 2 || HexDigit(item[0]) < 0 || HexDigit(item[1]) < 0) return std::nullopt;
    bytes += static_cast<char>(HexDigit(item[0]) * 16 + HexDigit(item[1]));
    if (comma == std::string_view::npos) return bytes;
    text.remove_prefix(comma + 1);
  }
}

// The inverse of ParseQuoted: a"b becomes "a\"b", quotes included.
std::string Quote(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

// Text that fits between quotes on one line: no control bytes. Bytes of 0x80 and above are
// characters of the user's code page or of UTF-8 and stay readable.
bool IsPrintable(std::string_view text) {
  // The cast matters where char is signed: bytes from 0x80 up would be negative there and pass for
  // control bytes.
  return std::none_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

// The physical lines of `"name"=hex(1):..`, wrapped with "\" continuations.
std::vector<std::string> FormatHexText(const std::string& head, std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string data(text);
  // The terminating NUL is part of the stored data, so there is at least one byte to write: empty
  // text gives hex(1):00.
  data += '\0';
  std::vector<std::string> lines;
  std::string line = head + "hex(1):";
  for (std::size_t i = 0; i < data.size(); ++i) {
    const auto byte = static_cast<unsigned char>(data[i]);
    std::string item{kDigits[byte >> 4], kDigits[byte & 0xf]};
    if (i + 1 < data.size()) item += ',';
    // The extra 1 keeps room for the "\". A full continuation line has 2 blanks and 25 items of 3
    // characters, 78 columns with the "\". When the name alone is too long, the first line carries
    // no bytes, which ParseValue accepts.
    if (line.size() + item.size() + 1 > kLineWidth) {
      lines.push_back(line + "\\");
      line = "  ";
    }
    line += item;
  }
  lines.push_back(line);
  return lines;
}

}  // namespace

RegFile::RegFile(std::string_view text, std::string key) : key_(std::move(key)) {
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    Line line;
    if (newline == std::string_view::npos) {
      line.body = text;
      text = {};
    } else {
      line.body = text.substr(0, newline);
      line.end = "\n";
      text.remove_prefix(newline + 1);
      // The "\r" moves into the line end so that the parsers never meet it and Text can still
      // write it back.
      if (!line.body.empty() && line.body.back() == '\r') {
        line.body.pop_back();
        line.end = "\r\n";
      }
    }
    lines_.push_back(std::move(line));
  }
  Parse();
}

void RegFile::Parse() {
  damaged_ = false;
  blank_ = false;
  entries_.clear();
  insert_after_.reset();

  std::size_t index = 0;
  while (index < lines_.size() && Trim(lines_[index].body).empty()) ++index;
  if (index == lines_.size()) {
    blank_ = true;
    return;
  }
  // Unlike section names, the header must match in letter case. Blank lines before it are allowed.
  if (Trim(lines_[index].body) != kHeader) {
    damaged_ = true;
    return;
  }
  bool in_section = false;
  for (++index; index < lines_.size(); ++index) {
    const std::string_view line = Trim(lines_[index].body);
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      in_section = EqualsIgnoringAsciiCase(line.substr(1, line.size() - 2), key_);
      // A section may occur more than once: values from each occurrence are collected, and
      // insert_after_ ends up in the last one.
      if (in_section) insert_after_ = index;
      continue;
    }
    // Lines of other sections are somebody else's business; they are only carried along.
    if (!in_section || line.empty() || line.front() == ';') continue;
    Entry entry;
    // ParseValue moves index past continuation lines, so the loop does not take them for new
    // values.
    if (!ParseValue(&index, &entry)) {
      damaged_ = true;
      return;
    }
    // Blank lines and comments after the last value do not move this, so a new value lands
    // directly below the existing ones.
    insert_after_ = index;
    entries_.push_back(std::move(entry));
  }
}

bool RegFile::ParseValue(std::size_t* index, Entry* entry) const {
  entry->first_line = *index;
  std::string_view rest = TrimFront(lines_[*index].body);
  // "@" leaves the entry's name empty, which is what Find and SetText compare an empty name with.
  if (!rest.empty() && rest.front() == '@') {
    rest.remove_prefix(1);
  } else {
    std::optional<std::string> name = ParseQuoted(&rest);
    if (!name) return false;
    entry->name = std::move(*name);
  }
  rest = TrimFront(rest);
  if (rest.empty() || rest.front() != '=') return false;
  rest = TrimFront(rest.substr(1));

  if (!rest.empty() && rest.front() == '"') {
    std::optional<std::string> text = ParseQuoted(&rest);
    if (!text || !Trim(rest).empty()) return false;
    // The quoted form does not show the NUL; adding it gives the same data as the hex(1) form that
    // FormatHexText writes.
    entry->value = RegValue{kRegSz, *text + '\0'};
    entry->last_line = *index;
    return true;
  }
  if (ConsumePrefixIgnoreCase(&rest, "dword:")) {
    const std::optional<std::uint32_t> number = ParseHexNumber(Trim(rest));
    if (!number) return false;
    std::string data;
    // Lowest byte first: dword:00000102 is stored as 02 01 00 00.
    for (int shift = 0; shift < 32; shift += 8)
      data += static_cast<char>((*number >> shift) & 0xff);
    entry->value = RegValue{kRegDword, std::move(data)};
    entry->last_line = *index;
    return true;
  }
  if (!ConsumePrefixIgnoreCase(&rest, "hex")) return false;
  std::uint32_t type = kRegBinary;
  if (!rest.empty() && rest.front() == '(') {
    const std::size_t close = rest.find(')');
    if (close == std::string_view::npos) return false;
    // The type is hexadecimal as well. For "(2)" close is 2, so one character is taken; "()" gives
    // an empty number and fails.
    const std::optional<std::uint32_t> number = ParseHexNumber(rest.substr(1, close - 1));
    if (!number) return false;
    type = *number;
    rest.remove_prefix(close + 1);
  }
  if (rest.empty() || rest.front() != ':') return false;
  rest.remove_prefix(1);

  // A line that ends in "\" goes on in the next one, whose leading blanks do not count.
  std::string hex;
  std::size_t line = *index;
  while (true) {
    const std::string_view piece = Trim(rest);
    if (piece.empty() || piece.back() != '\\') {
      hex += piece;
      break;
    }
    // The pieces are joined before parsing, so "00,\" followed by "  01" is read as "00,01".
    hex += piece.substr(0, piece.size() - 1);
    // A "\" on the document's last line has nothing to continue with.
    if (++line == lines_.size()) return false;
    rest = lines_[line].body;
  }
  std::optional<std::string> bytes = ParseHexBytes(hex);
  if (!bytes) return false;
  entry->value = RegValue{type, std::move(*bytes)};
  entry->last_line = line;
  *index = line;
  return true;
}

std::optional<RegValue> RegFile::Find(std::string_view name) const {
  // Searched from the back so that the last of several equal names wins.
  for (auto entry = entries_.rbegin(); entry != entries_.rend(); ++entry) {
    if (EqualsIgnoringAsciiCase(entry->name, name)) return entry->value;
  }
  return std::nullopt;
}

// The view points into lines_, so callers that go on to add lines copy it first.
std::string_view RegFile::LineEnd() const {
  if (!lines_.empty() && !lines_.front().end.empty()) return lines_.front().end;
  return "\n";
}

void RegFile::EndLastLine() {
  if (!lines_.empty() && lines_.back().end.empty()) lines_.back().end = LineEnd();
}

void RegFile::AddSection() {
  if (has_section()) return;
  const std::string end(LineEnd());
  EndLastLine();
  // Blank lines already present stay above the header. In the other branch lines_ cannot be empty,
  // since an empty document counts as blank, so back() is valid.
  if (blank_) {
    lines_.push_back(Line{std::string(kHeader), end});
    lines_.push_back(Line{"", end});
  } else if (!Trim(lines_.back().body).empty()) {
    lines_.push_back(Line{"", end});
  }
  lines_.push_back(Line{"[" + key_ + "]", end});
  Parse();
}

void RegFile::SetText(std::string_view name, std::string_view text) {
  // Comes first because its Parse rebuilds entries_, to which the code below keeps pointers, and
  // sets insert_after_, which is dereferenced for a new value.
  AddSection();
  const std::string head = (name.empty() ? std::string("@") : Quote(name)) + "=";
  const std::vector<std::string> bodies =
      IsPrintable(text) ? std::vector<std::string>{head + Quote(text)} : FormatHexText(head, text);
  const std::string end(LineEnd());
  std::vector<Line> new_lines;
  for (const std::string& body : bodies) new_lines.push_back(Line{body, end});

  // These pointers stay valid while only lines_ changes; the final Parse ends their life.
  std::vector<const Entry*> same;
  for (const Entry& entry : entries_) {
    if (EqualsIgnoringAsciiCase(entry.name, name)) same.push_back(&entry);
  }
  const auto at = [this](std::size_t line) {
    return lines_.begin() + static_cast<std::ptrdiff_t>(line);
  };
  if (same.empty()) {
    const std::size_t after = *insert_after_;
    // Without a line end here, the new value would run on from the text of the last line.
    if (after + 1 == lines_.size()) EndLastLine();
    lines_.insert(at(after + 1), new_lines.begin(), new_lines.end());
  } else {
    // Work from the back so that the line numbers of the entries still to come stay valid.
    const Entry& last = *same.back();
    // Keeps the old value's own line end, so a document that ended without a newline still does.
    new_lines.back().end = lines_[last.last_line].end;
    lines_.erase(at(last.first_line), at(last.last_line + 1));
    lines_.insert(at(last.first_line), new_lines.begin(), new_lines.end());
    for (auto entry = same.rbegin() + 1; entry != same.rend(); ++entry) {
      lines_.erase(at((*entry)->first_line), at((*entry)->last_line + 1));
    }
  }
  // The line numbers in entries_ are stale by now, and Find must see the new value.
  Parse();
}

std::string RegFile::Text() const {
  std::string text;
  for (const Line& line : lines_) {
    text += line.body;
    text += line.end;
  }
  return text;
}

}  // namespace extchanger
