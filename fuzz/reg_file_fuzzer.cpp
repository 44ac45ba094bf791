// Feeds any bytes to the settings-file parser and checks what the store relies on: parsing
// never fails hard, the document gives back its bytes unchanged (in UTF-16 too), a damaged one
// says on which of its lines, and on an intact document an edit sets exactly the value it names
// and leaves the rest readable as before, or is refused for text it cannot hold.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "settings/reg_file.h"
#include "settings/registry.h"
#include "settings/utf16.h"

namespace {

constexpr char kKey[] = "HKEY_CURRENT_USER\\Software\\Morlan";

void Check(bool condition) {
  if (!condition) std::abort();
}

bool SameValue(const std::optional<extchanger::RegValue>& a,
               const std::optional<extchanger::RegValue>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (a->type == b->type && a->data == b->data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using extchanger::RegFile;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const RegFile document(text, kKey);
  Check(document.Text() == text);
  if (document.damaged()) {
    Check(document.error()->line >= 1 && !document.error()->what.empty());
    return 0;
  }
  const std::optional<extchanger::RegValue> output = document.Find("Output");

  // The new text is taken from the input itself, so that odd bytes get stored too.
  const std::string new_text(text.substr(0, std::min<std::size_t>(text.size(), 40)));
  RegFile edited(text, kKey);
  if (!edited.SetText("Input", new_text)) {
    // Refused only for text a Unicode document cannot hold, and then nothing changed.
    Check(!extchanger::IsUtf8(new_text));
    Check(edited.Text() == text);
    return 0;
  }
  const RegFile reread(edited.Text(), kKey);
  Check(!reread.damaged());
  Check(reread.has_section());
  const std::optional<extchanger::RegValue> stored = reread.Find("Input");
  Check(stored.has_value() && stored->type == extchanger::kRegSz &&
        stored->data == new_text + '\0');
  Check(SameValue(reread.Find("Output"), output));

  // Another key's view of the document is not touched by the edit.
  constexpr char kOther[] = "HKEY_CURRENT_USER\\Software\\Other";
  const RegFile other_before(text, kOther), other_after(edited.Text(), kOther);
  if (!other_before.damaged()) {
    Check(!other_after.damaged());
    Check(SameValue(other_before.Find("Input"), other_after.Find("Input")));
  }
  return 0;
}
