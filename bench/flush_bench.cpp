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

// A terminal console writing into a pseudo-terminal whose other end counts
// what arrives after the first screen. The console keeps drawing from the
// cells it was last shown, so they must outlive it.
class CountedTerminal {
 public:
  explicit CountedTerminal(const dos::ScreenCells& firstScreen) {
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
    show(firstScreen, 1, dos::kScreenRows);
    sent_ = 0;
  }
  ~CountedTerminal() {
    console_.reset();
    close(slave_);
    close(master_);
  }

  // Rows top..bottom of `cells` changed: the console sends them.
  void show(const dos::ScreenCells& cells, int top, int bottom) {
    console_->cellsChanged(cells, top, bottom);
    console_->flush();
    drain();
  }
  void handOverAndBack() {
    console_->suspend();
    console_->resume();
    drain();
  }
  void report(benchmark::State& state) const {
    state.counters["bytes"] = benchmark::Counter(static_cast<double>(sent_), benchmark::Counter::kAvgIterations);
  }

 private:
  // The pseudo-terminal holds a few screens' worth, so reading after each
  // step keeps the console from ever blocking.
  void drain() {
    char buffer[4096];
    ssize_t count;
    while ((count = read(master_, buffer, sizeof buffer)) > 0) sent_ += static_cast<std::size_t>(count);
  }

  int master_ = -1;
  int slave_ = -1;
  std::unique_ptr<dos::TerminalConsole> console_;
  std::size_t sent_ = 0;
};

void BM_OneRowChange(benchmark::State& state) {
  dos::ScreenCells cells = desktopWithMenu();
  CountedTerminal terminal(cells);
  bool highlighted = false;
  for (auto _ : state) {
    highlighted = !highlighted;
    fill(cells, kMenuRow, kMenuLeft, kMenuRight, 'x', highlighted ? kHighlightAttr : kWindowAttr);
    terminal.show(cells, kMenuRow, kMenuRow);
  }
  terminal.report(state);
}
BENCHMARK(BM_OneRowChange);

void BM_EveryCellChanged(benchmark::State& state) {
  dos::ScreenCells desktop = desktopWithMenu();
  dos::ScreenCells text{};
  for (int row = 1; row <= dos::kScreenRows; ++row) fill(text, row, 1, dos::kScreenColumns, 'a' + row, kPlainAttr);
  CountedTerminal terminal(desktop);
  bool onDesktop = true;
  for (auto _ : state) {
    onDesktop = !onDesktop;
    terminal.show(onDesktop ? desktop : text, 1, dos::kScreenRows);
  }
  terminal.report(state);
}
BENCHMARK(BM_EveryCellChanged);

void BM_ResumeAfterChild(benchmark::State& state) {
  dos::ScreenCells cells = desktopWithMenu();
  CountedTerminal terminal(cells);
  for (auto _ : state) terminal.handOverAndBack();
  terminal.report(state);
}
BENCHMARK(BM_ResumeAfterChild);

}  // namespace
