// Screen blocks: rectangles of cells composed in memory and copied to or
// from the screen in one rectangle. All screen output goes through them.
#pragma once

#include <memory>
#include <string_view>

namespace ui {

// Attributes: high nibble background, low nibble foreground.
inline constexpr int kBlockAttr = 7;       // light grey on black: a new sized block
inline constexpr int kInactiveAttr = 23;   // light grey on blue: inactive window, separator
inline constexpr int kDesktopAttr = 30;    // yellow on blue
inline constexpr int kActiveAttr = 31;     // bright white on blue: active window, banner, status
inline constexpr int kHighlightAttr = 63;  // bright white on cyan: selected menu row
inline constexpr int kShadowMask = 7;      // a shadow keeps only the dim foreground

// Code page 437 characters the toolkit draws with.
inline constexpr unsigned char kShadeChar = 177;
inline constexpr unsigned char kLineChar = 196;
inline constexpr unsigned char kDoubleVertical = 186;
inline constexpr unsigned char kDoubleTopRight = 187;
inline constexpr unsigned char kDoubleBottomRight = 188;
inline constexpr unsigned char kDoubleBottomLeft = 200;
inline constexpr unsigned char kDoubleTopLeft = 201;
inline constexpr unsigned char kDoubleHorizontal = 205;

class TextBlock {
 public:
  TextBlock();
  // As resize(w, h), then attribute kBlockAttr.
  TextBlock(int w, int h);
  ~TextBlock();
  TextBlock(const TextBlock&) = delete;
  TextBlock& operator=(const TextBlock&) = delete;

  void resize(int w, int h);
  // Rewrites row `row`: blanks before column `col`, then at most maxlen
  // characters of text, blanks to the end; all in the current attribute.
  void putText(int col, int row, const char* text, int maxlen);
  void fill(int ch);
  // Every attribute becomes its value AND kShadowMask.
  void dim();
  void paste(int x, int y) const;
  void capture(int l, int t, int r, int b);

  int attr() const { return attr_; }
  void setAttr(int attr) { attr_ = attr; }
  int width() const { return width_; }
  int height() const { return height_; }
  bool empty() const { return !cells_; }

 private:
  int attr_ = 0;
  int width_ = 0;
  int height_ = 0;
  std::unique_ptr<unsigned char[]> cells_;
};

// The status row, the desktop's last: "F10 = Quit" near its right end, and
// room for a text from column 2 that leaves one blank before it.
inline constexpr int kStatusRow = 25;
inline constexpr int kStatusTextRoom = 67;

// The desktop: shade over the whole screen, the banner on row 1 and the
// "F10 = Quit" status on row 25.
void paintDesktop(const char* banner);
// The desktop's own status row.
void paintStatusRow();
// Shows `hostText` (a host path, say) on the status row before
// "F10 = Quit" as host text: over the row's cells, in kStatusTextRoom
// cells from column 2, a text longer than that keeping its end after
// "...". It stays until dos::clearHostText() or the next call.
void showStatusText(std::string_view hostText);

}  // namespace ui
