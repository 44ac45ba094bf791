#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/text_catalog.h"

namespace extchanger::testing {

// A catalog held in memory, with the three forms of Russian's counted nouns, which tells the
// texts' forms and numbers apart as no two-form language can. While it lives it is the one the
// texts ask.
class FakeTextCatalog : public TextCatalog {
 public:
  FakeTextCatalog() { UseTextCatalog(this); }
  ~FakeTextCatalog() override { UseTextCatalog(nullptr); }
  FakeTextCatalog(const FakeTextCatalog&) = delete;
  FakeTextCatalog& operator=(const FakeTextCatalog&) = delete;

  void Add(const std::string& english, std::string translation) {
    texts_[english] = {std::move(translation)};
  }
  // The forms for 1, 21 …; for 2–4, 22 …; for 0, 5–20, 25 ….
  void AddCounted(const std::string& one, std::vector<std::string> forms) {
    texts_[one] = std::move(forms);
  }

  const char* Text(const char* english) const override {
    const auto found = texts_.find(english);
    return found == texts_.end() ? english : found->second[0].c_str();
  }

  const char* CountedText(const char* one, const char* many, std::uint64_t count) const override {
    const auto found = texts_.find(one);
    if (found == texts_.end()) return count == 1 ? one : many;
    const std::uint64_t last = count % 10;
    const std::uint64_t tens = count % 100;
    const std::size_t form = last == 1 && tens != 11                              ? 0
                             : last >= 2 && last <= 4 && (tens < 12 || tens > 14) ? 1
                                                                                  : 2;
    return found->second[form].c_str();
  }

 private:
  std::map<std::string, std::vector<std::string>> texts_;
};

}  // namespace extchanger::testing
