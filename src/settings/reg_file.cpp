#include "settings/reg_file.h"

#include <algorithm>
#include <utility>

#include "core/ascii.h"
#include "core/text_catalog.h"
#include "settings/registry.h"
#include "settings/utf16.h"

namespace extchanger {
namespace {

constexpr std::string_view kHeader = "REGEDIT4";
// Windows' own header, with which its registry editor exports since Windows 2000.
constexpr std::string_view kVersion5Header = "Windows Registry Editor Version 5.00";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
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
// `*text`. On failure `*error` says what is wrong: `unclosed` when the closing quote is missing.
std::optional<std::string> ParseQuoted(std::string_view* text, const char* unclosed,
                                       std::string* error) {
  std::string result;
  for (std::size_t i = 1; i < text->size(); ++i) {
    const char c = (*text)[i];
    if (c == '"') {
      text->remove_prefix(i + 1);
      return result;
    }
    if (c == '\\') {
      if (i + 1 == text->size()) break;
      const char escaped = (*text)[++i];
      if (escaped != '\\' && escaped != '"') {
        *error = Localized("a backslash in quotes must be followed by \\ or \"");
        return std::nullopt;
      }
      result += escaped;
    } else {
      result += c;
    }
  }
  *error = Localized(unclosed);
  return std::nullopt;
}

// Comma-separated two-digit hex bytes; an empty list is zero bytes. nullopt when an item is
// not such a byte, with `*bad_at` its offset in `text`.
std::optional<std::string> ParseHexBytes(std::string_view text, std::size_t* bad_at) {
  std::string bytes;
  if (Trim(text).empty()) return bytes;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    const std::string_view item = Trim(text.substr(start, comma - start));
    if (item.size() != 2 || HexDigit(item[0]) < 0 || HexDigit(item[1]) < 0) {
      *bad_at = start;
      return std::nullopt;
    }
    bytes += static_cast<char>(HexDigit(item[0]) * 16 + HexDigit(item[1]));
    if (comma == std::string_view::npos) return bytes;
    start = comma + 1;
  }
}

// Whether values of `type` hold text, which Windows' own format writes in hex as UTF-16LE.
bool IsStringType(std::uint32_t type) {
  return type == kRegSz || type == kRegExpandSz || type == kRegMultiSz;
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

// The physical lines of `"name"=hex(1):..` holding `data`, wrapped with "\" continuations.
std::vector<std::string> FormatHexText(const std::string& head, std::string_view data) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::vector<std::string> lines;
  std::string line = head + "hex(1):";
  for (std::size_t i = 0; i < data.size(); ++i) {
    const auto byte = static_cast<unsigned char>(data[i]);
    std::string item{kDigits[byte >> 4], kDigits[byte & 0xf]};
    if (i + 1 < data.size()) item += ',';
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
  std::string decoded;
  if (text.substr(0, kUtf16LeBom.size()) == kUtf16LeBom) {
    encoding_ = Encoding::kUtf16Le;
    text.remove_prefix(kUtf16LeBom.size());
    if (text.size() % 2 != 0) half_character_ = text.back();
    decoded = Utf16LeToUtf8(text);
    text = decoded;
  } else if (text.substr(0, kUtf8Bom.size()) == kUtf8Bom) {
    encoding_ = Encoding::kUtf8WithBom;
    text.remove_prefix(kUtf8Bom.size());
  }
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
  error_.reset();
  version5_ = false;
  blank_ = false;
  entries_.clear();
  insert_after_.reset();

  if (!half_character_.empty()) {
    // The odd byte stands after the last line end, or ends the last line.
    const bool own_line = lines_.empty() || !lines_.back().end.empty();
    error_ = RegParseError{lines_.size() + (own_line ? 1 : 0),
                           Localized("the file ends in the middle of a UTF-16 character")};
    return;
  }
  std::size_t index = 0;
  while (index < lines_.size() && Trim(lines_[index].body).empty()) ++index;
  if (index == lines_.size()) {
    blank_ = true;
    return;
  }
  const std::string_view header = Trim(lines_[index].body);
  version5_ = header == kVersion5Header;
  if (header != kHeader && !version5_) {
    // TRANSLATORS: the two headers a settings file may start with.
    error_ = RegParseError{index + 1, Formatted(Localized("expected the header \"%s\" or \"%s\""),
                                                {kHeader, kVersion5Header})};
    return;
  }
  bool in_section = false;
  for (++index; index < lines_.size(); ++index) {
    const std::string_view line = Trim(lines_[index].body);
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      in_section = EqualsIgnoringAsciiCase(line.substr(1, line.size() - 2), key_);
      if (in_section) insert_after_ = index;
      continue;
    }
    // Lines of other sections are somebody else's business; they are only carried along.
    if (!in_section || line.empty() || line.front() == ';') continue;
    Entry entry;
    error_ = ParseValue(&index, &entry);
    if (error_) return;
    insert_after_ = index;
    entries_.push_back(std::move(entry));
  }
}

std::optional<RegParseError> RegFile::ParseValue(std::size_t* index, Entry* entry) const {
  const auto error = [&](std::string what) { return RegParseError{*index + 1, std::move(what)}; };
  entry->first_line = *index;
  std::string_view rest = TrimFront(lines_[*index].body);
  if (rest.front() == '@') {
    rest.remove_prefix(1);
  } else if (rest.front() == '"') {
    std::string why;
    std::optional<std::string> name =
        ParseQuoted(&rest, ToLocalize("the value's name has no closing quote"), &why);
    if (!name) return error(why);
    entry->name = std::move(*name);
  } else if (rest.front() == '[') {
    return error(Localized("the section's name has no closing \"]\""));
  } else {
    return error(Localized("expected a value (\"Name\"=data or @=data), a section or a comment"));
  }
  rest = TrimFront(rest);
  if (rest.empty() || rest.front() != '=')
    return error(Localized("expected \"=\" after the value's name"));
  rest = TrimFront(rest.substr(1));

  if (!rest.empty() && rest.front() == '"') {
    std::string why;
    std::optional<std::string> text =
        ParseQuoted(&rest, ToLocalize("the text has no closing quote"), &why);
    if (!text) return error(why);
    if (!Trim(rest).empty())
      return error(Localized("expected nothing after the text's closing quote"));
    entry->value = RegValue{kRegSz, *text + '\0'};
    entry->last_line = *index;
    return std::nullopt;
  }
  if (ConsumePrefixIgnoreCase(&rest, "dword:")) {
    const std::optional<std::uint32_t> number = ParseHexNumber(Trim(rest));
    if (!number) return error(Localized("expected 1 to 8 hexadecimal digits after \"dword:\""));
    std::string data;
    for (int shift = 0; shift < 32; shift += 8)
      data += static_cast<char>((*number >> shift) & 0xff);
    entry->value = RegValue{kRegDword, std::move(data)};
    entry->last_line = *index;
    return std::nullopt;
  }
  if (!ConsumePrefixIgnoreCase(&rest, "hex")) {
    return error(Localized("expected the data as \"text\", dword:, hex: or hex(type):"));
  }
  std::uint32_t type = kRegBinary;
  if (!rest.empty() && rest.front() == '(') {
    const std::size_t close = rest.find(')');
    const std::optional<std::uint32_t> number =
        close == std::string_view::npos ? std::nullopt : ParseHexNumber(rest.substr(1, close - 1));
    if (!number)
      return error(Localized("expected hex(type) with a type of 1 to 8 hexadecimal digits"));
    type = *number;
    rest.remove_prefix(close + 1);
  }
  if (rest.empty() || rest.front() != ':') return error(Localized("expected \":\" after hex"));
  rest.remove_prefix(1);

  const std::size_t first_line = *index;
  std::string bytes;
  if (std::optional<RegParseError> bad = ParseHexData(rest, index, &bytes)) return bad;
  if (version5_ && IsStringType(type)) {
    // Windows' own format keeps text in hex as UTF-16LE; the program reads it as UTF-8.
    if (bytes.size() % 2 != 0) {
      return RegParseError{first_line + 1,
                           Localized("text in hex is UTF-16 here, two bytes a character, and "
                                     "this has an odd number of bytes")};
    }
    bytes = Utf16LeToUtf8(bytes);
  }
  entry->value = RegValue{type, std::move(bytes)};
  entry->last_line = *index;
  return std::nullopt;
}

std::optional<RegParseError> RegFile::ParseHexData(std::string_view rest, std::size_t* index,
                                                   std::string* bytes) const {
  // A line that ends in "\" goes on in the next one, whose leading blanks do not count. Where
  // each line's piece starts in `hex`, to tell which line holds a bad byte.
  std::string hex;
  std::vector<std::pair<std::size_t, std::size_t>> piece_starts;  // offset in hex, line
  std::size_t line = *index;
  while (true) {
    piece_starts.emplace_back(hex.size(), line);
    const std::string_view piece = Trim(rest);
    if (piece.empty() || piece.back() != '\\') {
      hex += piece;
      break;
    }
    hex += piece.substr(0, piece.size() - 1);
    if (++line == lines_.size()) {
      return RegParseError{
          line, Localized("the data goes on (\"\\\" ends the line) past the end of the file")};
    }
    rest = lines_[line].body;
  }
  std::size_t bad_at = 0;
  std::optional<std::string> parsed = ParseHexBytes(hex, &bad_at);
  if (!parsed) {
    std::size_t bad_line = piece_starts.front().second;
    for (const auto& [offset, piece_line] : piece_starts) {
      if (offset <= bad_at) bad_line = piece_line;
    }
    return RegParseError{
        bad_line + 1, Localized("expected hex data as two hexadecimal digits a byte, separated by "
                                "commas")};
  }
  *bytes = std::move(*parsed);
  *index = line;
  return std::nullopt;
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
  if (blank_) {
    // A blank file with a byte-order mark is to hold Unicode: Windows' own format says so.
    const std::string_view header = encoding_ == Encoding::kBytes ? kHeader : kVersion5Header;
    lines_.push_back(Line{std::string(header), end});
    lines_.push_back(Line{"", end});
  } else if (!Trim(lines_.back().body).empty()) {
    lines_.push_back(Line{"", end});
  }
  lines_.push_back(Line{"[" + key_ + "]", end});
  Parse();
}

bool RegFile::SetText(std::string_view name, std::string_view text) {
  if (unicode() && !IsUtf8(text)) return false;
  AddSection();
  const std::string head = (name.empty() ? std::string("@") : Quote(name)) + "=";
  std::string data(text);
  data += '\0';
  // Windows' own format keeps text in hex as UTF-16LE; the text is UTF-8, checked above.
  if (unicode()) data = *Utf8ToUtf16Le(data);
  const std::vector<std::string> bodies =
      IsPrintable(text) ? std::vector<std::string>{head + Quote(text)} : FormatHexText(head, data);
  const std::string end(LineEnd());
  std::vector<Line> new_lines;
  for (const std::string& body : bodies) new_lines.push_back(Line{body, end});

  std::vector<const Entry*> same;
  for (const Entry& entry : entries_) {
    if (EqualsIgnoringAsciiCase(entry.name, name)) same.push_back(&entry);
  }
  const auto at = [this](std::size_t line) {
    return lines_.begin() + static_cast<std::ptrdiff_t>(line);
  };
  if (same.empty()) {
    const std::size_t after = *insert_after_;
    if (after + 1 == lines_.size()) EndLastLine();
    lines_.insert(at(after + 1), new_lines.begin(), new_lines.end());
  } else {
    // Work from the back so that the line numbers of the entries still to come stay valid.
    const Entry& last = *same.back();
    new_lines.back().end = lines_[last.last_line].end;
    lines_.erase(at(last.first_line), at(last.last_line + 1));
    lines_.insert(at(last.first_line), new_lines.begin(), new_lines.end());
    for (auto entry = same.rbegin() + 1; entry != same.rend(); ++entry) {
      lines_.erase(at((*entry)->first_line), at((*entry)->last_line + 1));
    }
  }
  Parse();
  return true;
}

std::string RegFile::Text() const {
  std::string text;
  for (const Line& line : lines_) {
    text += line.body;
    text += line.end;
  }
  switch (encoding_) {
    case Encoding::kBytes:
      return text;
    case Encoding::kUtf8WithBom:
      return std::string(kUtf8Bom) + text;
    case Encoding::kUtf16Le:
      // Every line came from UTF-16 or was checked as UTF-8 when it was set, so it converts.
      return std::string(kUtf16LeBom) + Utf8ToUtf16Le(text).value() + half_character_;
  }
  return text;
}

}  // namespace extchanger
