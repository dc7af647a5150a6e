// The screen and the keys: the console calls that the screens are written
// against (screen rectangles, keys, cursor and attribute), behind one face.
// Beside it in this folder: the terminal and memory backends
// (terminal_console.h, memory_console.h), key decoding, the glyph and
// colour maps, code page 437, host text on the status row, and the abrupt
// end that puts the terminal back at every end.
//
// The program above this layer is written against the classic DOS console
// calls, so they keep their DOS names and C-style signatures. They live in
// namespace dos so that they never clash with the C library's or libintl's
// functions of the same names.
//
// The layer keeps the 80x25 cell buffer itself (a terminal cannot be read
// back); a backend shows it and supplies keys. Exactly one backend is
// installed at a time: the terminal for the real program, memory for tests.
#pragma once

#include <array>
#include <memory>
#include <string_view>
#include <vector>

#include "console/host_text.h"

namespace dos {

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;
inline constexpr int kCellBytes = 2;  // character byte, then attribute byte

// Attribute found at start-up, and the one the end sequence restores.
inline constexpr int kStartupAttribute = 7;

// Cursor shapes of _setcursortype.
inline constexpr int _NOCURSOR = 0;
inline constexpr int _NORMALCURSOR = 2;

// Key codes as getch delivers them. An extended key is two codes:
// kExtendedKey, then its scan code.
inline constexpr int kExtendedKey = 0;
inline constexpr int kKeyBackspace = 8;
inline constexpr int kKeyTab = 9;
inline constexpr int kKeyEnter = 13;
inline constexpr int kKeyEsc = 27;
inline constexpr int kKeyCtrlC = 3;
inline constexpr int kScanF1 = 59;  // F1-F10 are 59-68
inline constexpr int kScanF2 = 60;
inline constexpr int kScanF3 = 61;
inline constexpr int kScanF4 = 62;
inline constexpr int kScanF5 = 63;
inline constexpr int kScanF6 = 64;
inline constexpr int kScanF7 = 65;
inline constexpr int kScanF8 = 66;
inline constexpr int kScanF9 = 67;
inline constexpr int kScanF10 = 68;
inline constexpr int kScanHome = 71;
inline constexpr int kScanUp = 72;
inline constexpr int kScanPgUp = 73;
inline constexpr int kScanLeft = 75;
inline constexpr int kScanRight = 77;
inline constexpr int kScanEnd = 79;
inline constexpr int kScanDown = 80;
inline constexpr int kScanPgDn = 81;
inline constexpr int kScanInsert = 82;
inline constexpr int kScanDelete = 83;
inline constexpr int kScanF11 = 133;
inline constexpr int kScanF12 = 134;

// Cells row after row, each row left to right, two bytes per cell.
using ScreenCells = std::array<unsigned char, kScreenColumns * kScreenRows * kCellBytes>;

// A line of host text over cells of one row (see setHostText).
struct HostLine {
  int column = 1;
  int row = 1;
  int width = 0;
  int attribute = 0;
  HostCharset charset = HostCharset::kCp437;
  // At most `width` cells of them, blanks after them to the end of the line.
  std::vector<HostCharacter> characters;
};

// What a backend must do: show the layer's cells and cursor, and read keys.
class ConsoleBackend {
 public:
  virtual ~ConsoleBackend() = default;

  // Rows top..bottom (1-based, inclusive) of `cells` changed.
  virtual void cellsChanged(const ScreenCells& cells, int top, int bottom) = 0;
  // The host text was set (`line`, kept by the layer until the next call)
  // or cleared (null).
  virtual void hostTextChanged(const HostLine* line) = 0;
  // The cursor was shown, hidden or moved (column and row 1-based).
  virtual void cursorChanged(bool visible, int column, int row) = 0;
  // Waits for one key and returns its DOS code 0-255; an extended key gives
  // 0 on one call and its scan code on the next.
  virtual int readKey() = 0;
  // Hands the terminal to a child process and takes it back afterwards.
  virtual void suspend() = 0;
  virtual void resume() = 0;
  // While the terminal is handed over: what the child writes from now on
  // goes to a screen of its own, which taking the terminal back replaces.
  virtual void hideChildOutput() {}
  // While the terminal is handed over: the screen that the child writes to
  // is blank, the cursor at its top left, as the DOS screen is for a program
  // that the launcher starts after blanking it.
  virtual void clearChildScreen() {}
  // While the terminal is handed over to a child in a window of its own:
  // the blank screen shows `line` alone.
  virtual void showChildLine(std::string_view line) { (void)line; }
  // While the terminal is handed over to a child that reads no keys from it:
  // what is typed there shows nothing and sends no signal, but for Ctrl+C
  // and Ctrl+\ where `keepInterrupts` is set, which still send theirs.
  virtual void silenceTypedKeys(bool keepInterrupts) { (void)keepInterrupts; }
  // Before the terminal is taken back: keys typed while the child ran are
  // dropped, unread.
  virtual void discardTypedKeys() {}
  // Shows what changed at once and reads what was typed without waiting.
  virtual void refresh() {}
};

// Installs the backend that the console calls use from now on. The layer owns
// it; the previous one is deleted. The screen buffer is reset to blanks in
// attribute kStartupAttribute, the cursor shown at column 1, row 1.
void installBackend(std::unique_ptr<ConsoleBackend> backend);
// The installed backend, or null before the first installBackend.
ConsoleBackend* installedBackend();

// The layer's cell buffer, as gettext would read it.
const ScreenCells& screenCells();

// Copies the rectangle (1-based, inclusive) from the screen into `cells`.
int gettext(int left, int top, int right, int bottom, void* cells);
// Copies `cells` onto the rectangle of the screen.
int puttext(int left, int top, int right, int bottom, const void* cells);
// Waits for one key, no echo.
int getch();
// For a screen shown while the program works rather than waits for a key:
// sends what changed to the terminal at once and reads the keys typed so
// far without waiting, so that a Ctrl+C among them ends the program as it
// always does; the other keys wait for the next getch.
void refresh();
void _setcursortype(int type);
void textattr(int attribute);
// A space in the current attribute in every cell, cursor to column 1, row 1.
void clrscr();

// Host text (a file's host path, say) is not DOS cells: it lies over the
// `width` cells from (column, row) on, shown as host_text.h says for the
// locale of the moment in `attribute`, blanks after it, until it is cleared
// or set anew. gettext and puttext neither see nor change it, so that what
// they save and restore is only the cells the program drew; cells it covers
// change under it unseen. One line at a time; off the screen it is clipped.
void setHostText(int column, int row, int width, int attribute, std::string_view text);
void clearHostText();

// The terminal is handed to a child for the lifetime of this object.
class TerminalHandOver {
 public:
  // What the child writes stays on the terminal's screen, as after any
  // program; or, for a child whose messages are not for the user, it goes
  // once the terminal is taken back; or the child shows itself in a window
  // of its own and the terminal shows `windowLine` alone, deaf to what is
  // typed there. The keys typed meanwhile are the child's own, or, for the
  // last two, no one's: they are dropped.
  enum class ChildOutput { kKept, kHidden, kInAWindow };
  // Ctrl+C and Ctrl+\ typed while a child in a window runs: nothing, or the
  // signals they send to this process, which ends it as at any other time.
  enum class TypedInterrupts { kSilenced, kSignalled };
  explicit TerminalHandOver(ChildOutput output = ChildOutput::kKept, std::string_view windowLine = {},
                            TypedInterrupts interrupts = TypedInterrupts::kSilenced);
  ~TerminalHandOver();
  TerminalHandOver(const TerminalHandOver&) = delete;
  TerminalHandOver& operator=(const TerminalHandOver&) = delete;

 private:
  ChildOutput output_;
};

}  // namespace dos
