// Test support: the memory console's screen read back as pictures, keys
// written as scripts, and windows that let a test look at the screen in the
// middle of a run.
#pragma once

#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/memory_console.h"
#include "ui/item_list.h"
#include "ui/text_block.h"

namespace ui::testing {

// Rows top..bottom, columns left..right, as the user sees them.
inline std::vector<std::string> textPicture(const dos::MemoryConsole& screen, int top, int bottom, int left,
                                            int right) {
  std::vector<std::string> rows;
  for (int row = top; row <= bottom; ++row) rows.push_back(screen.rowText(row, left, right));
  return rows;
}

// One letter per attribute of the toolkit, so that colours read as a picture.
inline char attributeLetter(unsigned char attribute) {
  switch (attribute) {
    case kDesktopAttr: return 'D';
    case kActiveAttr: return 'A';
    case kInactiveAttr: return 'I';
    case kHighlightAttr: return 'H';
    case kDesktopAttr & kShadowMask: return 's';  // shadow over the desktop
    case kBlockAttr: return 'g';                   // also a shadow over a window
    default: return '?';
  }
}

inline std::vector<std::string> attributePicture(const dos::MemoryConsole& screen, int top, int bottom, int left,
                                                 int right) {
  std::vector<std::string> rows;
  for (int row = top; row <= bottom; ++row) {
    std::string letters;
    for (char attribute : screen.rowAttributes(row, left, right)) {
      letters += attributeLetter(static_cast<unsigned char>(attribute));
    }
    rows.push_back(letters);
  }
  return rows;
}

// The codes of a key script: characters stand for themselves, and the
// named keys {Enter}, {Esc}, {F10}, {Home}, {Up}, {PgUp}, {Left}, {End},
// {Down} and {PgDn} for their codes.
inline std::vector<int> keyCodes(std::string_view script) {
  static const struct {
    std::string_view name;
    std::vector<int> codes;
  } kNamedKeys[] = {
      {"Enter", {dos::kKeyEnter}},
      {"Esc", {dos::kKeyEsc}},
      {"F10", {dos::kExtendedKey, dos::kScanF10}},
      {"Home", {dos::kExtendedKey, dos::kScanHome}},
      {"Up", {dos::kExtendedKey, dos::kScanUp}},
      {"PgUp", {dos::kExtendedKey, dos::kScanPgUp}},
      {"Left", {dos::kExtendedKey, dos::kScanLeft}},
      {"End", {dos::kExtendedKey, dos::kScanEnd}},
      {"Down", {dos::kExtendedKey, dos::kScanDown}},
      {"PgDn", {dos::kExtendedKey, dos::kScanPgDn}},
  };
  std::vector<int> codes;
  while (!script.empty()) {
    const std::size_t close = script.find('}');
    if (script.front() != '{' || close == std::string_view::npos) {
      codes.push_back(static_cast<unsigned char>(script.front()));
      script.remove_prefix(1);
      continue;
    }
    const std::string_view name = script.substr(1, close - 1);
    bool known = false;
    for (const auto& key : kNamedKeys) {
      if (key.name == name) {
        codes.insert(codes.end(), key.codes.begin(), key.codes.end());
        known = true;
      }
    }
    if (!known) std::abort();  // a mistyped script
    script.remove_prefix(close + 1);
  }
  return codes;
}

inline void pushScript(dos::MemoryConsole& screen, std::string_view script) {
  for (int code : keyCodes(script)) screen.pushKeys({code});
}

// Appends the rows "Row 1" to "Row <rows>".
inline void appendNumberedRows(ItemNode& list, int rows) {
  for (int i = 1; i <= rows; ++i) list.append(ItemString(("Row " + std::to_string(i)).c_str()));
}

// A key that no window of the toolkit gives a meaning to: it calls the probe.
inline constexpr int kProbeKey = '!';

// A window or menu that hands the probe key to the test, so that the test can
// look at the screen while the window runs.
template <class Base>
class Probed : public Base {
 public:
  using Base::Base;
  std::function<void(Probed&)> probe;

  void onChar(int key) override {
    if (key == kProbeKey && probe) {
      probe(*this);
    } else {
      Base::onChar(key);
    }
  }
};

}  // namespace ui::testing
