// Bytes the terminal console sends to an xterm-like terminal in a
// pseudo-terminal of 80x25: for a change of one row (a highlight moving
// onto it), for a change of every cell, and for coming back from a child
// process, which repaints the whole screen. The "bytes" counter is per
// iteration.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <memory>
#include <string>

#include "console/console.h"
#include "console/terminal_console.h"

namespace {

constexpr int kDesktopAttr = 30;
constexpr int kWindowAttr = 31;
constexpr int kHighlightAttr = 63;
constexpr int kPlainAttr = 7;
constexpr unsigned char kDesktopGlyph = 177;
constexpr int kMenuRow = 12;
constexpr int kMenuLeft = 22;
constexpr int kMenuRight = 55;

// A terminal console writing into a pseudo-terminal whose other end counts
// what arrives.
class CountedTerminal {
 public:
  CountedTerminal() {
    winsize size{};
    size.ws_row = dos::kScreenRows;
    size.ws_col = dos::kScreenColumns;
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) std::abort();
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    setenv("TERM", "xterm-256color", 1);
    std::setlocale(LC_CTYPE, "C.UTF-8");
    std::string error;
    console_ = dos::TerminalConsole::open(slave_, slave_, error);
    if (!console_) std::abort();
  }
  ~CountedTerminal() {
    console_.reset();
    close(slave_);
    close(master_);
  }

  dos::TerminalConsole& console() { return *console_; }

  // Everything the console has sent so far.
  std::size_t bytesSent() {
    char buffer[4096];
    ssize_t count;
    while ((count = read(master_, buffer, sizeof buffer)) > 0) sent_ += static_cast<std::size_t>(count);
    return sent_;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::unique_ptr<dos::TerminalConsole> console_;
  std::size_t sent_ = 0;
};

void fill(dos::ScreenCells& cells, int row, int left, int right, unsigned char glyph, int attribute) {
  for (int column = left; column <= right; ++column) {
    std::size_t at = (static_cast<std::size_t>(row - 1) * dos::kScreenColumns + (column - 1)) * dos::kCellBytes;
    cells[at] = glyph;
    cells[at + 1] = static_cast<unsigned char>(attribute);
  }
}

// The desktop pattern with a menu of plain rows on it.
dos::ScreenCells desktopWithMenu() {
  dos::ScreenCells cells{};
  for (int row = 1; row <= dos::kScreenRows; ++row) fill(cells, row, 1, dos::kScreenColumns, kDesktopGlyph, kDesktopAttr);
  for (int row = kMenuRow - 2; row <= kMenuRow + 4; ++row) fill(cells, row, kMenuLeft, kMenuRight, 'x', kWindowAttr);
  return cells;
}

void reportBytes(benchmark::State& state, std::size_t bytes) {
  state.counters["bytes"] =
      benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}

void BM_OneRowChange(benchmark::State& state) {
  CountedTerminal terminal;
  dos::ScreenCells cells = desktopWithMenu();
  terminal.console().cellsChanged(cells, 1, dos::kScreenRows);
  terminal.console().flush();
  std::size_t before = terminal.bytesSent();
  bool highlighted = false;
  for (auto _ : state) {
    highlighted = !highlighted;
    fill(cells, kMenuRow, kMenuLeft, kMenuRight, 'x', highlighted ? kHighlightAttr : kWindowAttr);
    terminal.console().cellsChanged(cells, kMenuRow, kMenuRow);
    terminal.console().flush();
    terminal.bytesSent();
  }
  reportBytes(state, terminal.bytesSent() - before);
}
BENCHMARK(BM_OneRowChange);

void BM_EveryCellChanged(benchmark::State& state) {
  CountedTerminal terminal;
  dos::ScreenCells desktop = desktopWithMenu();
  dos::ScreenCells text{};
  for (int row = 1; row <= dos::kScreenRows; ++row) fill(text, row, 1, dos::kScreenColumns, 'a' + row, kPlainAttr);
  terminal.console().cellsChanged(desktop, 1, dos::kScreenRows);
  terminal.console().flush();
  std::size_t before = terminal.bytesSent();
  bool onDesktop = true;
  for (auto _ : state) {
    onDesktop = !onDesktop;
    terminal.console().cellsChanged(onDesktop ? desktop : text, 1, dos::kScreenRows);
    terminal.console().flush();
    terminal.bytesSent();
  }
  reportBytes(state, terminal.bytesSent() - before);
}
BENCHMARK(BM_EveryCellChanged);

void BM_ResumeAfterChild(benchmark::State& state) {
  CountedTerminal terminal;
  dos::ScreenCells cells = desktopWithMenu();
  terminal.console().cellsChanged(cells, 1, dos::kScreenRows);
  terminal.console().flush();
  std::size_t before = terminal.bytesSent();
  for (auto _ : state) {
    terminal.console().suspend();
    terminal.console().resume();
    terminal.bytesSent();
  }
  reportBytes(state, terminal.bytesSent() - before);
}
BENCHMARK(BM_ResumeAfterChild);

}  // namespace
