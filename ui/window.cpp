/*
 * Runs a modal box: the loop in run() redraws when needed, waits for a key, and dispatches it to a
 * virtual operation until stop() sets a result. The first draw() saves the screen under the box
 * and its shadow, and restoreBackground() pastes that copy back at the same corner, so the
 * coordinates must not change while it is held. Scrolling just moves scrollTop_ and requests a
 * redraw, which the loop performs before its next key. A child runs inside its parent's key
 * handling, on top of the parent's frame.
 */
#include "ui/window.h"

#include <algorithm>
#include <string>

#include "console/console.h"

namespace ui {
namespace {

// The box a new window gets, and the limits of autoSize.
constexpr int kDefaultWidth = 60;
constexpr int kDefaultHeight = 19;
constexpr int kAutoMargin = 4;      // frame and one blank column on each side
constexpr int kAutoMaxWidth = 78;
// With 5 rows count() is 6, so the box is 9 high and visibleRows() gives exactly 5.
constexpr int kAutoExtraRows = 3;   // frame lines and separator; count() holds the title
// At height 21 the box spans rows 3 to 23 and its shadow falls on row 24, so the banner on row 1
// and the status on row 25 stay uncovered.
constexpr int kAutoMaxHeight = 21;

// A box is placed around this cell.
constexpr int kCentreColumn = 39;
constexpr int kCentreRow = 13;

// Title and rows start one blank in from the left edge and leave one blank
// before the right edge.
constexpr int kTextColumn = 2;
constexpr int kTextMargin = 2;

struct ExtendedKey {
  int scanCode;
  // These point to virtual methods, so a derived window's override is the one called.
  void (Window::*operation)();
};

// Any other extended key is read whole and ignored.
constexpr ExtendedKey kExtendedKeys[] = {
    {dos::kScanF10, &Window::quit},    {dos::kScanHome, &Window::home},
    {dos::kScanUp, &Window::lineUp},   {dos::kScanPgUp, &Window::pageUp},
    {dos::kScanEnd, &Window::end},     {dos::kScanDown, &Window::lineDown},
    {dos::kScanPgDn, &Window::pageDown},
};

// Row i of the list that begins with `first`, or null past its end.
const ItemNode* rowAt(const ItemNode& first, int i) {
  // Index 0 is the window node itself, the title; its rows count from 1.
  const ItemNode* node = &first;
  while (node != nullptr && i > 0) {
    node = node->next();
    --i;
  }
  return node;
}

}  // namespace

Window::Window(const char* title) : ItemNode(title) { setSize(kDefaultWidth, kDefaultHeight); }

Window::~Window() = default;

void Window::onChar(int) {}

int Window::run() {
  needsRedraw_ = true;
  running_ = true;
  active_ = true;
  while (running_) {
    if (needsRedraw_) {
      draw();
      // Cleared after draw(), so an invalidate() made while drawing is lost, but one made by a key
      // handler takes effect before the next key is read.
      needsRedraw_ = false;
    }
    dispatch(dos::getch());
  }
  // If this is skipped, the box stays on screen and its background stays held, so a later run()
  // does not capture again.
  if (restoreOnClose_) restoreBackground();
  active_ = false;
  return result_;
}

void Window::dispatch(int key) {
  if (key == dos::kKeyEnter) {
    accept();
  } else if (key == dos::kKeyEsc) {
    back();
  } else if (key == dos::kExtendedKey) {
    const int scanCode = dos::getch();
    for (const ExtendedKey& extended : kExtendedKeys) {
      if (extended.scanCode == scanCode) {
        (this->*extended.operation)();
        break;
      }
    }
  } else {
    onChar(key);
  }
}

void Window::draw() {
  const int width = x2_ - x1_ + 1;
  TextBlock frameLine(width, 1);
  TextBlock edge(1, y2_ - y1_ - 1);
  TextBlock separator(innerWidth(), 1);

  // Capture must come before any painting, and once per placement; a repeated capture would save
  // the window itself as background. The extra column and row hold what the shadow covers.
  if (backgroundNotSaved_) {
    saved_.capture(x1_, y1_, x2_ + 1, y2_ + 1);
    paintShadow();
    backgroundNotSaved_ = false;
  }

  frameLine.setAttr(frameAttr());
  edge.setAttr(frameAttr());
  separator.setAttr(kInactiveAttr);

  // A box wider than the screen keeps its shadow but gets no frame.
  if (width > dos::kScreenColumns) return;

  // A box one column wide has an inner width of -1, which would become a huge string length
  // without the clamp.
  const std::string inner(std::max(innerWidth(), 0), static_cast<char>(kDoubleHorizontal));
  const std::string top = static_cast<char>(kDoubleTopLeft) + inner + static_cast<char>(kDoubleTopRight);
  frameLine.putText(1, 1, top.c_str(), width);
  frameLine.paste(x1_, y1_);

  edge.fill(kDoubleVertical);
  edge.paste(x1_, y1_ + 1);
  edge.paste(x2_, y1_ + 1);

  const std::string bottom =
      static_cast<char>(kDoubleBottomLeft) + inner + static_cast<char>(kDoubleBottomRight);
  frameLine.putText(1, 1, bottom.c_str(), width);
  frameLine.paste(x1_, y2_);

  separator.fill(kLineChar);
  separator.paste(x1_ + 1, y1_ + 2);

  drawTitle(frameAttr());

  // Positions past the last row are drawn with empty text, which erases what an earlier draw left
  // there.
  const ItemNode* row = rowAt(*this, scrollTop_ + 1);
  for (int position = 1; position <= visibleRows(); ++position) {
    drawRowText(position, row != nullptr ? row->text() : "", frameAttr());
    if (row != nullptr) row = row->next();
  }
}

// The right strip includes the corner cell and the bottom strip stops at x2_. Both begin one cell
// in from the box's top or left edge, which gives the offset look.
void Window::paintShadow() {
  TextBlock shadow;
  shadow.capture(x2_ + 1, y1_ + 1, x2_ + 1, y2_ + 1);
  shadow.dim();
  shadow.paste(x2_ + 1, y1_ + 1);
  shadow.capture(x1_ + 1, y2_ + 1, x2_, y2_ + 1);
  shadow.dim();
  shadow.paste(x1_ + 1, y2_ + 1);
}

void Window::lineUp() { scrollTo(scrollTop_ - 1); }

void Window::lineDown() { scrollTo(scrollTop_ + 1); }

// Steps through the virtual lineUp(), so overrides see each row, yet the whole page costs one
// redraw because drawing waits for the loop.
void Window::pageUp() {
  for (int i = visibleRows(); i > 0; --i) lineUp();
}

void Window::pageDown() {
  for (int i = visibleRows(); i > 0; --i) lineDown();
}

// Home and End show their page at once, as the arrow keys do.
void Window::home() { scrollTo(0); }

// Deliberately overshoots and relies on the clamp: 30 rows with 15 visible give scroll 15, showing
// rows 16 to 30.
void Window::end() { scrollTo(count() - 1); }

void Window::accept() { stop(kResultAccept); }

void Window::back() { stop(kResultBack); }

void Window::quit() { stop(kResultQuit); }

// The loop notices this only after the current key handler returns, so code following a stop()
// still runs.
void Window::stop(int code) {
  running_ = false;
  result_ = code;
}

void Window::setSize(int w, int h) {
  // Must precede the new coordinates, since the held copy is pasted at the old x1_, y1_. A 60 x 19
  // box then gets columns 9 to 68 and rows 4 to 22.
  restoreBackground();
  x1_ = kCentreColumn - w / 2;
  y1_ = kCentreRow - h / 2;
  x2_ = x1_ + w - 1;
  y2_ = y1_ + h - 1;
  needsRedraw_ = true;
}

void Window::autoSize() {
  setSize(std::min(widest() + kAutoMargin, kAutoMaxWidth), std::min(count() + kAutoExtraRows, kAutoMaxHeight));
}

int Window::runChild(Window* child) {
  active_ = false;
  // Drawn inactive before the child starts, so the background the child captures already shows
  // this window's inactive frame.
  draw();
  const int childResult = child->run();
  active_ = true;
  draw();
  // Passing quit on makes nested windows close one after another, each parent ending its own loop.
  if (childResult == kResultQuit) quit();
  return childResult;
}

void Window::restoreBackground() {
  if (backgroundNotSaved_) return;
  saved_.paste(x1_, y1_);
  backgroundNotSaved_ = true;
}

int Window::frameAttr() const { return active_ ? kActiveAttr : kInactiveAttr; }

void Window::drawTitle(int attr) {
  TextBlock title(innerWidth(), 1);
  title.setAttr(attr);
  title.putText(kTextColumn, 1, text(), innerWidth() - kTextMargin);
  title.paste(x1_ + 1, y1_ + 1);
}

void Window::drawRow(int i, int attr) {
  // With scrollTop_ 5, row 6 lands on position 1. Rows scrolled out of view, and the title at
  // index 0, are skipped so that nothing overwrites the frame.
  const int position = i - scrollTop_;
  if (position < 1 || position > visibleRows()) return;
  const ItemNode* row = rowAt(*this, i);
  drawRowText(position, row != nullptr ? row->text() : "", attr);
}

void Window::drawRowText(int position, const char* text, int attr) {
  TextBlock line(innerWidth(), 1);
  line.setAttr(attr);
  line.putText(kTextColumn, 1, text, innerWidth() - kTextMargin);
  // The separator occupies y1_ + 2, so position 1 is the line just below it.
  line.paste(x1_ + 1, y1_ + 2 + position);
}

int Window::clampScroll(int v, int rows, int visible) {
  // A list that fits never scrolls; this test also keeps rows - visible positive for the next one.
  if (rows <= visible) return 0;
  if (v > rows - visible) return rows - visible;
  if (v < 0) return 0;
  return v;
}

void Window::setScroll(int v) { scrollTop_ = clampScroll(v, count() - 1, visibleRows()); }

void Window::scrollTo(int v) {
  const int before = scrollTop_;
  setScroll(v);
  if (scrollTop_ != before) needsRedraw_ = true;
}

}  // namespace ui
