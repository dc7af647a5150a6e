/*
 * DOS text-screen calls work on a buffer of cells in memory, and an installed ConsoleBackend shows
 * the result. A call that changes the picture updates the single ConsoleState first and then tells
 * the backend which rows, cursor or host line to show. gettext and textattr need the state alone,
 * while keys, refresh and the terminal hand-over go to the backend. A backend must be installed
 * before any call that reaches it, or the program aborts.
 */
#include "console/console.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "dos/listing.h"

namespace dos {
namespace {

// Columns and rows count from 1, and a cell is its character byte followed by its attribute byte.
struct ConsoleState {
  std::unique_ptr<ConsoleBackend> backend;
  ScreenCells cells{};
  int attribute = kStartupAttribute;
  bool cursorVisible = true;
  int cursorColumn = 1;
  int cursorRow = 1;
  std::optional<HostLine> hostLine;
};

ConsoleState& state() {
  static ConsoleState s;
  return s;
}

ConsoleBackend& backend() {
  ConsoleBackend* b = state().backend.get();
  if (b == nullptr) {
    std::fputs("lumo: console used before a backend was installed\n", stderr);
    std::abort();
  }
  return *b;
}

void blankCells(ScreenCells& cells, int attribute) {
  for (std::size_t i = 0; i < cells.size(); i += kCellBytes) {
    cells[i] = ' ';
    cells[i + 1] = static_cast<unsigned char>(attribute);
  }
}

bool onScreen(int column, int row) {
  return column >= 1 && column <= kScreenColumns && row >= 1 && row <= kScreenRows;
}

// Column 3 of row 2 lies at (kScreenColumns + 2) * kCellBytes. Check onScreen first: column 0 of
// row 2 would come out as the last cell of row 1.
std::size_t cellOffset(int column, int row) {
  return (static_cast<std::size_t>(row - 1) * kScreenColumns + static_cast<std::size_t>(column - 1)) *
         kCellBytes;
}

}  // namespace

// The old backend is destroyed before the state is reset, and the new one is told the whole
// picture at once. Null is accepted and leaves no backend installed.
void installBackend(std::unique_ptr<ConsoleBackend> newBackend) {
  ConsoleState& s = state();
  s.backend = std::move(newBackend);
  s.attribute = kStartupAttribute;
  s.cursorVisible = true;
  s.cursorColumn = 1;
  s.cursorRow = 1;
  s.hostLine.reset();
  blankCells(s.cells, kStartupAttribute);
  if (s.backend) {
    s.backend->cellsChanged(s.cells, 1, kScreenRows);
    s.backend->hostTextChanged(nullptr);
    s.backend->cursorChanged(s.cursorVisible, s.cursorColumn, s.cursorRow);
  }
}

ConsoleBackend* installedBackend() { return state().backend.get(); }

const ScreenCells& screenCells() { return state().cells; }

// DOS does not clip these copies, and no caller passes a rectangle off the
// screen; cells that would lie outside the buffer are still never touched:
// puttext skips them and gettext reads them as blanks.
int gettext(int left, int top, int right, int bottom, void* cells) {
  if (left > right || top > bottom) return 0;
  auto* out = static_cast<unsigned char*>(cells);
  const ScreenCells& screen = state().cells;
  for (int row = top; row <= bottom; ++row) {
    for (int column = left; column <= right; ++column) {
      if (onScreen(column, row)) {
        std::size_t at = cellOffset(column, row);
        out[0] = screen[at];
        out[1] = screen[at + 1];
      } else {
        out[0] = ' ';
        out[1] = 0;
      }
      // Cells off the screen take up their two bytes as well, so the caller's buffer keeps the
      // shape of the full rectangle.
      out += kCellBytes;
    }
  }
  return 1;
}

int puttext(int left, int top, int right, int bottom, const void* cells) {
  if (left > right || top > bottom) return 0;
  const auto* in = static_cast<const unsigned char*>(cells);
  ConsoleState& s = state();
  for (int row = top; row <= bottom; ++row) {
    for (int column = left; column <= right; ++column) {
      if (onScreen(column, row)) {
        std::size_t at = cellOffset(column, row);
        s.cells[at] = in[0];
        s.cells[at + 1] = in[1];
      }
      in += kCellBytes;
    }
  }
  // A rectangle wholly above or below the screen reports nothing: rows 0 to 0 give first row 1 and
  // last row 0.
  int firstRow = top < 1 ? 1 : top;
  int lastRow = bottom > kScreenRows ? kScreenRows : bottom;
  if (firstRow <= lastRow) backend().cellsChanged(s.cells, firstRow, lastRow);
  return 1;
}

int getch() {
  int key = backend().readKey();
  // Time has passed, and a directory read before the key may have changed.
  endListing();
  return key;
}

void refresh() { backend().refresh(); }

void _setcursortype(int type) {
  ConsoleState& s = state();
  s.cursorVisible = type != _NOCURSOR;
  backend().cursorChanged(s.cursorVisible, s.cursorColumn, s.cursorRow);
}

// Takes effect at the next clrscr; puttext brings an attribute with each cell.
void textattr(int attribute) { state().attribute = attribute & 0xFF; }

// The host line stays as it is; only clearHostText or a new backend removes it.
void clrscr() {
  ConsoleState& s = state();
  blankCells(s.cells, s.attribute);
  s.cursorColumn = 1;
  s.cursorRow = 1;
  backend().cellsChanged(s.cells, 1, kScreenRows);
  backend().cursorChanged(s.cursorVisible, s.cursorColumn, s.cursorRow);
}

void setHostText(int column, int row, int width, int attribute, std::string_view text) {
  ConsoleState& s = state();
  // A negative width would turn into a huge count in the cast to size_t below.
  width = std::max(width, 0);
  s.hostLine = HostLine{column, row, width, attribute & 0xFF, localeCharset(), {}};
  s.hostLine->characters = hostCharacters(text, static_cast<std::size_t>(width), s.hostLine->charset);
  // The pointer leads into the state, where the next setHostText overwrites the line and
  // clearHostText ends it.
  backend().hostTextChanged(&*s.hostLine);
}

void clearHostText() {
  ConsoleState& s = state();
  if (!s.hostLine) return;
  s.hostLine.reset();
  backend().hostTextChanged(nullptr);
}

// The backend is suspended before anything is prepared for the child. The window line and the
// silencing of keys apply to kInAWindow alone.
TerminalHandOver::TerminalHandOver(ChildOutput output, std::string_view windowLine, TypedInterrupts interrupts)
    : output_(output) {
  backend().suspend();
  if (output != ChildOutput::kKept) backend().hideChildOutput();
  backend().clearChildScreen();
  if (output == ChildOutput::kInAWindow) {
    backend().showChildLine(windowLine);
    backend().silenceTypedKeys(interrupts == TypedInterrupts::kSignalled);
  }
}

// Typed keys are discarded before the backend resumes, except after kKept, where they are left
// alone.
TerminalHandOver::~TerminalHandOver() {
  if (output_ != ChildOutput::kKept) backend().discardTypedKeys();
  backend().resume();
}

}  // namespace dos
