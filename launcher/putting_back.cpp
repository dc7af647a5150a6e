#include "launcher/putting_back.h"

#include <chrono>
#include <string>

#include "console/host_text.h"

namespace launcher {
namespace {

constexpr const char* kTitle = "PUTTING BACK";
// As wide as the FILES KEPT window at its widest, so that the box keeps its
// size while the path in hand changes.
constexpr int kWidth = 77;
constexpr std::size_t kLongestLine = 73;
constexpr std::uint64_t kMebibyte = 1 << 20;
// Shown once a putting-back has taken this long, and redrawn no more often
// than this.
constexpr std::chrono::milliseconds kShownAfter(500);
constexpr std::chrono::milliseconds kRedrawnAfter(100);

using Clock = std::chrono::steady_clock;

// The view that the putting-back under way reports to.
struct View {
  const dos::ScreenCells* desktop = nullptr;
  bool running = false;
  Clock::time_point started;
  Clock::time_point drawn;
  std::unique_ptr<PuttingBackWindow> window;
};

View view;

void watch(const dos::PuttingBackProgress& progress) {
  const Clock::time_point now = Clock::now();
  if (!view.running) {
    view.running = true;
    view.started = now;
    view.drawn = now;
  }
  if (progress.done >= progress.total) {
    view.running = false;
    view.window.reset();
    return;
  }
  if (now - view.drawn < kRedrawnAfter) return;
  view.drawn = now;
  if (now - view.started >= kShownAfter) {
    if (!view.window) {
      dos::puttext(1, 1, dos::kScreenColumns, dos::kScreenRows, view.desktop->data());
    }
    // The old box goes as the new one comes: only what changed is sent.
    view.window.reset();
    view.window = std::make_unique<PuttingBackWindow>(progress);
    view.window->draw();
  }
  dos::refresh();
}

}  // namespace

PuttingBackWindow::PuttingBackWindow(const dos::PuttingBackProgress& progress) : ui::Window(kTitle) {
  append(ui::ItemString("Putting back what the emulator wrote:"));
  append(ui::ItemString(dos::hostTextCells(progress.hostPath, kLongestLine).c_str()));
  const std::string amount = std::to_string(progress.done / kMebibyte) + " of " +
                             std::to_string((progress.total + kMebibyte - 1) / kMebibyte) + " MiB";
  append(ui::ItemString(amount.c_str()));
  setSize(kWidth, count() + 3);
}

PuttingBackView::PuttingBackView(const dos::ScreenCells& desktop) {
  view.desktop = &desktop;
  dos::setPuttingBackWatcher(watch);
}

PuttingBackView::~PuttingBackView() {
  dos::setPuttingBackWatcher(nullptr);
  view.window.reset();
  view.running = false;
  view.desktop = nullptr;
}

}  // namespace launcher
