#include "console/terminal_console.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cwchar>
#include <string_view>
#include <type_traits>

#include "console/abrupt_end.h"
#include "console/colour_map.h"
#include "console/cp437.h"
#include "console/glyph_map.h"

// After every other header: curses defines macros with common names.
#include <curses.h>
#include <term.h>

namespace dos {
namespace {

static_assert(std::is_same_v<attr_t, unsigned int>, "TerminalGlyph keeps curses attributes as unsigned int");
// A host character and those that combine with it go into one cell.
constexpr int kMostInCell = 1 + kMostCombining;
static_assert(kMostInCell <= CCHARW_MAX);

constexpr int kCursorHidden = 0;
constexpr int kCursorNormal = 1;
constexpr unsigned char kBlankByte = ' ';
constexpr std::size_t kReadChunk = 256;
// Colour numbers above this are direct RGB values, not a palette whose
// first 16 entries are the ANSI colours; such terminals get the 8-colour
// treatment.
constexpr int kLargestPalette = 256;
constexpr int kEightColours = 8;
// Modes that a child, or a process it left behind, may have switched on and
// that would outlive it: mouse reporting in every form and encoding, focus
// events and bracketed paste, so that neither clicks nor a paste at the
// shell afterwards type escape sequences. Terminals ignore the modes they
// lack.
constexpr std::string_view kInputModesOff =
    "\033[?9l\033[?1000l\033[?1001l\033[?1002l\033[?1003l\033[?1005l\033[?1006l\033[?1015l"
    "\033[?1004l\033[?2004l";

// The signals that ask the key loop to fit the screen to the terminal or to
// take the terminal back only wake it through this pipe, each with a byte
// of its own; the work is done there, outside the handler.
constexpr char kResized = 'r';
constexpr char kContinued = 'c';
constexpr int kWatchedSignals[] = {SIGWINCH, SIGCONT, SIGTSTP};
int wakeRead = -1;
int wakeWrite = -1;
struct sigaction previousActions[std::size(kWatchedSignals)];

void wake(char reason) {
  int savedErrno = errno;
  [[maybe_unused]] ssize_t ignored = write(wakeWrite, &reason, 1);
  errno = savedErrno;
}

void onResize(int) { wake(kResized); }

// After a stop, from this process's own handler or from SIGSTOP, which
// none can catch.
void onContinue(int) { wake(kContinued); }

// A stop sent from outside (Ctrl+Z is a key in raw mode) gives the terminal
// back to the shell first, unless a child has it, and then stops the
// process as the default action would. Once it is continued, or where the
// system did not stop it (an orphaned process group), the key loop takes
// the terminal back.
void onStop(int) {
  int savedErrno = errno;
  AbruptEnd::giveTerminalBack();
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  struct sigaction ours {};
  sigaction(SIGTSTP, &byDefault, &ours);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  raise(SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // stopped here until continued
  sigprocmask(SIG_BLOCK, &stop, nullptr);
  sigaction(SIGTSTP, &ours, nullptr);
  errno = savedErrno;
  wake(kContinued);
}

// Installed before curses starts, which then leaves these signals alone:
// its own stop handler would take the terminal back at a continue even
// while a child has it.
bool watchSignals() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  wakeRead = fds[0];
  wakeWrite = fds[1];
  void (*const handlers[])(int) = {onResize, onContinue, onStop};
  static_assert(std::size(handlers) == std::size(kWatchedSignals));
  for (std::size_t i = 0; i < std::size(kWatchedSignals); ++i) {
    struct sigaction action {};
    action.sa_handler = handlers[i];
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(kWatchedSignals[i], &action, &previousActions[i]);
  }
  return true;
}

void stopWatchingSignals() {
  for (std::size_t i = 0; i < std::size(kWatchedSignals); ++i) {
    sigaction(kWatchedSignals[i], &previousActions[i], nullptr);
  }
  close(wakeRead);
  close(wakeWrite);
  wakeRead = wakeWrite = -1;
}

struct Wakes {
  bool resized = false;
  bool continued = false;
};

// Empties the pipe, and says what was signalled.
Wakes takeWakes() {
  char drained[kReadChunk];
  Wakes wakes;
  for (ssize_t count; (count = read(wakeRead, drained, sizeof drained)) > 0;) {
    std::string_view reasons(drained, static_cast<std::size_t>(count));
    wakes.resized |= reasons.find(kResized) != std::string_view::npos;
    wakes.continued |= reasons.find(kContinued) != std::string_view::npos;
  }
  return wakes;
}

// tputs hands capabilities over one byte at a time, padding worked out.
std::string* capabilityBytes = nullptr;
int appendCapabilityByte(int byte) {
  capabilityBytes->push_back(static_cast<char>(byte));
  return byte;
}

// tigetstr's answer for a capability the terminal lacks is null, and -1
// for a name that is no string capability.
bool hasCapability(const char* name) {
  const char* capability = tigetstr(name);
  return capability != nullptr && capability != reinterpret_cast<const char*>(-1);
}

void appendBytes(std::string& out, const char* sequence) {
  capabilityBytes = &out;
  tputs(sequence, 1, appendCapabilityByte);
  capabilityBytes = nullptr;
}

void appendCapability(std::string& out, const char* name) {
  if (hasCapability(name)) appendBytes(out, tigetstr(name));
}

// Curses does not survive running out of memory while it starts: it ends
// with a message of its own or faults. So the memory it is about to need
// (its description of the terminal and its three screens at the terminal's
// size) is asked for once beforehand and given back; where there is none,
// that is the out-of-memory end.
constexpr std::size_t kTerminalDescriptionRoom = 256 << 10;
constexpr std::size_t kCursesScreens = 3;
void makeRoomForCurses(int fd) {
  std::size_t cells = kScreenColumns * kScreenRows;
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0) {
    cells = std::max<std::size_t>(cells, std::size_t{size.ws_col} * size.ws_row);
  }
  ::operator delete(::operator new(kTerminalDescriptionRoom + kCursesScreens * cells * sizeof(cchar_t)));
}

}  // namespace

std::unique_ptr<TerminalConsole> TerminalConsole::open(int inputFd, int outputFd, std::string& error) {
  termios normalModes{};
  if (tcgetattr(outputFd, &normalModes) != 0) {
    error = "cannot read the terminal's modes";
    return nullptr;
  }
  // The handlers come before curses starts, so that it keeps its own off
  // the signals this layer answers.
  auto abruptEnd = std::make_unique<AbruptEnd>();
  std::unique_ptr<TerminalConsole> console(
      new TerminalConsole(inputFd, outputFd, normalModes, std::move(abruptEnd)));
  if (!console->start(error)) return nullptr;
  return console;
}

TerminalConsole::TerminalConsole(int inputFd, int outputFd, const termios& normalModes,
                                 std::unique_ptr<AbruptEnd> abruptEnd)
    : inputFd_(inputFd),
      outputFd_(outputFd),
      normalModes_(normalModes),
      abruptEnd_(std::move(abruptEnd)),
      input_(nullptr, std::fclose),
      output_(nullptr, std::fclose) {
  pairs_.fill(-1);
}

bool TerminalConsole::start(std::string& error) {
  if (!watchSignals()) {
    error = "cannot watch the terminal's size";
    return false;
  }
  watchingSignals_ = true;
  makeRoomForCurses(outputFd_);
  // The type is looked up on its own first: a newterm that fails on an
  // unknown type leaves memory of its own behind.
  int lookUp = 0;
  if (setupterm(nullptr, outputFd_, &lookUp) != OK) {
    error = "cannot use this terminal: its type ($TERM) is not set or not known";
    return false;
  }
  del_curterm(cur_term);
  input_.reset(fdopen(dup(inputFd_), "r"));
  output_.reset(fdopen(dup(outputFd_), "w"));
  if (input_ && output_) screen_ = newterm(nullptr, output_.get(), input_.get());
  if (screen_ == nullptr) {
    error = "cannot start full-screen mode on this terminal";
    return false;
  }
  set_term(screen_);
  // Keys are read and decoded here, byte by byte, so curses only draws:
  // raw mode (Ctrl+C, Ctrl+S and Ctrl+Z arrive as keys), no echo, CR as it
  // comes, and no peeking at the input while it draws. Nothing asks the
  // terminal for its meta or keypad modes, which would outlive the program.
  raw();
  noecho();
  nonl();
  typeahead(-1);
  if (has_colors()) {
    start_color();
    use_default_colors();
    colours_ = COLORS > kLargestPalette ? kEightColours : COLORS;
  }
  chooseGlyphs();
  fitToTerminal();
  // Curses sets the cursor itself at its first refresh, and nothing else
  // has had the terminal since it started.
  modesUnknown_ = false;
  return true;
}

TerminalConsole::~TerminalConsole() {
  if (screen_ != nullptr) {
    flush();
    endwin();
    // curses shows the cursor only where it believes it hidden, and knows
    // nothing of the input modes: others may have changed either since.
    std::string bytes(kInputModesOff);
    appendCapability(bytes, "cnorm");
    std::fputs(bytes.c_str(), output_.get());
    std::fflush(output_.get());
    abruptEnd_->disarm();
    delscreen(screen_);
  }
  if (watchingSignals_) stopWatchingSignals();
}

// In a UTF-8 locale every byte is its code page 437 glyph, unless the
// locale gives that glyph a width other than one cell; elsewhere the
// terminal's line-drawing set and ASCII stand in.
void TerminalConsole::chooseGlyphs() {
  bool unicode = localeCharset() == HostCharset::kUnicode;
  for (int byte = 0; byte < 256; ++byte) {
    auto unicodeGlyph = static_cast<wchar_t>(kCp437ToUnicode[byte]);
    if (unicode && wcwidth(unicodeGlyph) == 1) {
      glyphs_[byte] = {unicodeGlyph, A_NORMAL};
      continue;
    }
    NarrowGlyph narrow = kCp437ToNarrow[byte];
    if (!narrow.lineDrawing) {
      glyphs_[byte] = {static_cast<wchar_t>(narrow.character), A_NORMAL};
      continue;
    }
    // curses' table of the terminal's line-drawing characters, with its
    // ASCII stand-ins where the terminal has none.
    const cchar_t* drawn = NCURSES_WACS(narrow.character);
    wchar_t text[CCHARW_MAX + 1] = {};
    attr_t attributes = A_NORMAL;
    short pair = 0;
    getcchar(drawn, text, &attributes, &pair, nullptr);
    glyphs_[byte] = {text[0], attributes & A_ALTCHARSET};
  }
}

// What an abrupt end writes: colours and attributes reset, the input modes
// off, the cursor shown, and the full-screen view left, or where the
// terminal has none, the cursor on the bottom row, as curses leaves it at a
// normal end.
std::string TerminalConsole::leaveFullScreenBytes() const {
  std::string bytes(kInputModesOff);
  appendCapability(bytes, "sgr0");
  appendCapability(bytes, "op");
  appendCapability(bytes, "cnorm");
  if (hasCapability("rmcup")) {
    appendCapability(bytes, "rmcup");
  } else if (hasCapability("cup")) {
    appendBytes(bytes, tiparm(tigetstr("cup"), LINES - 1, 0));
  }
  return bytes;
}

void TerminalConsole::cellsChanged(const ScreenCells& cells, int top, int bottom) {
  cells_ = &cells;
  dirtyTop_ = std::min(dirtyTop_, top);
  dirtyBottom_ = std::max(dirtyBottom_, bottom);
}

void TerminalConsole::hostTextChanged(const HostLine* line) {
  if (hostLine_ != nullptr) markRowDirty(hostLine_->row);
  hostLine_ = line;
  if (hostLine_ != nullptr) markRowDirty(hostLine_->row);
}

void TerminalConsole::markRowDirty(int row) {
  if (row < 1 || row > kScreenRows) return;
  dirtyTop_ = std::min(dirtyTop_, row);
  dirtyBottom_ = std::max(dirtyBottom_, row);
}

void TerminalConsole::cursorChanged(bool visible, int column, int row) {
  cursorVisible_ = visible;
  cursorColumn_ = column;
  cursorRow_ = row;
  cursorDirty_ = true;
}

void TerminalConsole::flush() {
  if (dirtyTop_ > dirtyBottom_ && !cursorDirty_) return;
  for (int row = dirtyTop_; row <= dirtyBottom_; ++row) paintRow(row);
  dirtyTop_ = kScreenRows + 1;
  dirtyBottom_ = 0;

  int column = originColumn_ + cursorColumn_ - 1;
  int row = originRow_ + cursorRow_ - 1;
  bool shown = cursorVisible_ && column < COLS && row >= 0 && row < LINES;
  if (shown) wmove(stdscr, row, column);
  // A hidden cursor is left wherever drawing ends, which saves the moves.
  leaveok(stdscr, shown ? FALSE : TRUE);
  curs_set(shown ? kCursorNormal : kCursorHidden);
  cursorDirty_ = false;
  // curses compares with what the terminal shows and sends only the cells
  // that differ.
  wrefresh(stdscr);
  if (modesUnknown_) {
    // curses sends the cursor's state only where it believes it changed.
    std::string bytes(kInputModesOff);
    appendCapability(bytes, shown ? "cnorm" : "civis");
    std::fputs(bytes.c_str(), output_.get());
    std::fflush(output_.get());
    modesUnknown_ = false;
  }
}

void TerminalConsole::paintRow(int row) {
  int terminalRow = originRow_ + row - 1;
  int visibleColumns = std::min(kScreenColumns, COLS - originColumn_);
  if (cells_ == nullptr || terminalRow < 0 || terminalRow >= LINES || visibleColumns <= 0) return;
  // One entry a character: a wide one of the host text takes two columns
  // with one entry, as curses reads them.
  cchar_t line[kScreenColumns];
  int entries = 0;
  auto put = [&](const wchar_t* text, attr_t glyphAttributes, const CellColours& look) {
    attr_t attributes = glyphAttributes | (look.bold ? A_BOLD : A_NORMAL) | (look.reverse ? A_REVERSE : A_NORMAL);
    setcchar(&line[entries++], text, attributes, colourPair(look.foreground, look.background), nullptr);
  };
  auto putByte = [&](unsigned char byte, const CellColours& look) {
    const TerminalGlyph& glyph = glyphs_[look.blankGlyph ? kBlankByte : byte];
    const wchar_t text[] = {glyph.character, L'\0'};
    put(text, glyph.attributes, look);
  };
  const unsigned char* cells = cells_->data() + static_cast<std::size_t>(row - 1) * kScreenColumns * kCellBytes;
  auto putCells = [&](int from, int to) {
    for (int column = from; column < to; ++column) {
      const unsigned char* cell = cells + static_cast<std::size_t>(column) * kCellBytes;
      putByte(cell[0], cellColours(cell[1], colours_));
    }
  };

  const HostLine* host = hostLine_ != nullptr && hostLine_->row == row ? hostLine_ : nullptr;
  if (host == nullptr) {
    putCells(0, visibleColumns);
  } else {
    // Columns from 0: the cells before the host text, the host text over
    // its cells (blanks after its characters), and the cells after it.
    const int hostStart = std::min(std::max(host->column - 1, 0), visibleColumns);
    const int hostEnd = std::min(hostStart + host->width, visibleColumns);
    putCells(0, hostStart);
    const CellColours look = cellColours(static_cast<unsigned char>(host->attribute), colours_);
    const std::vector<HostCharacter>& characters = host->characters;
    int column = hostStart;
    for (std::size_t i = 0; i < characters.size();) {
      const HostCharacter& first = characters[i++];
      wchar_t text[kMostInCell + 1] = {static_cast<wchar_t>(first.character)};
      for (int length = 1; i < characters.size() && characters[i].cells == 0; ++i) {
        if (length < kMostInCell) text[length++] = static_cast<wchar_t>(characters[i].character);
      }
      // A wide character that the terminal's edge would cut is left off.
      if (column + first.cells > hostEnd) break;
      if (host->charset == HostCharset::kCp437) {
        putByte(static_cast<unsigned char>(first.character), look);
      } else if (look.blankGlyph) {
        for (int cell = 0; cell < first.cells; ++cell) putByte(kBlankByte, look);
      } else {
        put(text, A_NORMAL, look);
      }
      column += first.cells;
    }
    for (; column < hostEnd; ++column) putByte(kBlankByte, look);
    putCells(hostEnd, visibleColumns);
  }
  // Unlike adding cells one by one, this neither moves the cursor nor
  // scrolls when it writes the terminal's bottom right corner.
  mvwadd_wchnstr(stdscr, terminalRow, originColumn_, line, entries);
}

// Pair 0 is the terminal's default colours: the margin's, and the fallback
// of a terminal with fewer pairs than the screen uses.
short TerminalConsole::colourPair(int foreground, int background) {
  if (colours_ == 0) return 0;
  short& pair = pairs_[static_cast<std::size_t>((foreground + 1) * kColourSlots + background + 1)];
  if (pair < 0) {
    if (nextPair_ < COLOR_PAIRS && init_pair(nextPair_, static_cast<short>(foreground),
                                             static_cast<short>(background)) == OK) {
      pair = nextPair_++;
    } else {
      pair = 0;
    }
  }
  return pair;
}

// The terminal may have redrawn, reflowed or scrolled what it showed, so
// the whole screen is sent again, margin and all.
void TerminalConsole::fitToTerminal() {
  winsize size{};
  if (ioctl(outputFd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    // The sizes are valid, so only memory can fail it, and a failed resize
    // leaves curses' screens half made: nothing more may be drawn.
    if (resizeterm(size.ws_row, size.ws_col) != OK) AbruptEnd::outOfMemory();
  }
  originColumn_ = std::max(0, (COLS - kScreenColumns) / 2);
  // A short terminal leaves rows off at the top, so that the status row
  // stays on its last row.
  originRow_ = LINES >= kScreenRows ? (LINES - kScreenRows) / 2 : LINES - kScreenRows;
  abruptEnd_->arm(outputFd_, normalModes_, leaveFullScreenBytes());
  repaintEveryCell();
}

// The next flush clears the terminal and sends every cell, the cursor's
// state and the input modes, whatever curses believes the terminal shows:
// others may have written to it.
void TerminalConsole::repaintEveryCell() {
  werase(stdscr);
  clearok(curscr, TRUE);
  dirtyTop_ = 1;
  dirtyBottom_ = kScreenRows;
  cursorDirty_ = true;
  modesUnknown_ = true;
}

// After a stop the terminal may be in the shell's modes and its main view.
// Curses is told that it left them, as for a child, so that the next flush
// comes back to its own modes and view, the cursor's state included.
void TerminalConsole::takeTerminalBack() {
  endwin();
  fitToTerminal();
}

int TerminalConsole::readKey() {
  for (;;) {
    if (std::optional<int> code = decoder_.takeCode()) return *code;
    flush();
    waitForInput();
  }
}

void TerminalConsole::waitForInput() {
  pollfd watched[] = {{inputFd_, POLLIN, 0}, {wakeRead, POLLIN, 0}};
  int timeout = decoder_.waiting() ? static_cast<int>(kEscapeWait.count()) : -1;
  int ready = poll(watched, std::size(watched), timeout);
  if (ready < 0) {
    if (errno == EINTR || errno == EAGAIN) return;
    AbruptEnd::endNow(kSignalStatusBase + SIGHUP);
  }
  if (ready == 0) {
    decoder_.settle();
    return;
  }
  if (watched[1].revents != 0) {
    Wakes wakes = takeWakes();
    if (wakes.continued) {
      takeTerminalBack();
    } else if (wakes.resized) {
      fitToTerminal();
    }
    flush();
  }
  if (watched[0].revents != 0) readInput();
}

// A terminal that is gone (end of input, or an error) ends the program as a
// hang-up would.
void TerminalConsole::readInput() {
  char bytes[kReadChunk];
  ssize_t count = read(inputFd_, bytes, sizeof bytes);
  if (count < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (count <= 0) AbruptEnd::endNow(kSignalStatusBase + SIGHUP);
  std::string_view arrived(bytes, static_cast<std::size_t>(count));
  if (arrived.find(static_cast<char>(kKeyCtrlC)) != std::string_view::npos) {
    AbruptEnd::endNow(kSignalStatusBase + SIGINT);
  }
  decoder_.feed(arrived);
  if (decoder_.takeRepaint()) repaintEveryCell();
}

void TerminalConsole::suspend() {
  endwin();
  AbruptEnd::handOver(true);
}

// Outside full-screen mode, where curses sends nothing.
void TerminalConsole::sendCapability(const char* name) {
  std::string bytes;
  appendCapability(bytes, name);
  std::fputs(bytes.c_str(), output_.get());
  std::fflush(output_.get());
}

void TerminalConsole::hideChildOutput() { sendCapability("smcup"); }

void TerminalConsole::clearChildScreen() { sendCapability("clear"); }

void TerminalConsole::showChildLine(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), output_.get());
  std::fflush(output_.get());
}

void TerminalConsole::silenceTypedKeys(bool keepInterrupts) {
  termios modes;
  if (tcgetattr(inputFd_, &modes) != 0) return;
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  if (keepInterrupts) {
    modes.c_cc[VSUSP] = _POSIX_VDISABLE;
  } else {
    modes.c_lflag &= ~static_cast<tcflag_t>(ISIG);
  }
  tcsetattr(inputFd_, TCSANOW, &modes);
}

void TerminalConsole::discardTypedKeys() { tcflush(inputFd_, TCIFLUSH); }

void TerminalConsole::refresh() {
  flush();
  pollfd watched = {inputFd_, POLLIN, 0};
  if (poll(&watched, 1, 0) > 0) readInput();
}

// The terminal comes back with the next flush, which is the first paint of
// the program above: it sends every cell, so that nothing the child or a
// process it left behind wrote stays on the screen. Stops, continues and
// resizes while the child ran are answered by it too.
void TerminalConsole::resume() {
  AbruptEnd::handOver(false);
  takeWakes();
  fitToTerminal();
}

bool terminalUsable() {
  if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0) {
    std::fputs("lumo: standard input and output must be a terminal\n", stderr);
    return false;
  }
  const char* type = std::getenv("TERM");
  if (type == nullptr || *type == '\0') {
    std::fputs("lumo: TERM is not set; set it to this terminal's type, such as xterm-256color\n", stderr);
    return false;
  }
  makeRoomForCurses(STDOUT_FILENO);
  int lookUp = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &lookUp) != OK) {
    std::fputs("lumo: TERM names a terminal type that is not known here\n", stderr);
    return false;
  }
  // A terminal that cannot put the cursor anywhere (dumb, say) cannot show
  // the screen.
  bool addressable = hasCapability("cup");
  del_curterm(cur_term);
  if (!addressable) {
    std::fputs("lumo: this terminal's type (TERM) cannot place the cursor, so it cannot show the screen\n",
               stderr);
    return false;
  }
  return true;
}

bool useTerminalConsole() {
  if (!terminalUsable()) return false;
  std::setlocale(LC_CTYPE, "");
  std::string error;
  std::unique_ptr<TerminalConsole> console = TerminalConsole::open(STDIN_FILENO, STDOUT_FILENO, error);
  if (!console) {
    std::fprintf(stderr, "lumo: %s\n", error.c_str());
    return false;
  }
  installBackend(std::move(console));
  return true;
}

}  // namespace dos
