// Key decoding: the bytes a terminal sends for keys, turned into the codes a
// DOS keyboard gives getch.
//
// The decoder knows nothing of terminals or time; the terminal backend feeds
// it what it reads and tells it when a wait for more bytes ran out. That
// keeps it a table one can test byte by byte.
#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace dos {

// How long bytes that may begin an escape sequence wait for the rest. A
// terminal sends the whole sequence of one key at once, so a short wait tells
// a lone Esc from the start of a sequence without Esc ever feeling slow.
inline constexpr std::chrono::milliseconds kEscapeWait{25};

class KeyDecoder {
 public:
  // Takes bytes as read from the terminal; every key they complete is
  // decoded at once.
  void feed(std::string_view bytes);
  // No byte came within kEscapeWait: held-back bytes are settled. A lone Esc
  // is the Esc key; the start of a sequence that never finished is dropped.
  void settle();
  // Bytes are held back because they may begin an escape sequence.
  bool waiting() const { return !pending_.empty(); }
  // The next code for getch, if a key has been decoded.
  std::optional<int> takeCode();
  // Ctrl+L came since the last call: the screen is to be repainted in full.
  // It never gives a code (no screen has a use for 12).
  bool takeRepaint();

 private:
  void decode(bool settled);

  std::string pending_;
  std::deque<int> codes_;
  bool repaint_ = false;
};

}  // namespace dos
