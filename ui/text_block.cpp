#include "ui/text_block.h"

#include <cstring>

#include "console/console.h"

namespace ui {
namespace {

constexpr unsigned char kBlank = ' ';

// The desktop's rows and texts.
constexpr int kBannerRow = 1;
constexpr int kBannerColumn = 2;
constexpr int kBannerMaxLength = 70;
constexpr const char* kStatusText = "F10 = Quit";
constexpr int kStatusColumn = 70;
constexpr int kStatusTextColumn = 2;
static_assert(kStatusRow == dos::kScreenRows);
static_assert(kStatusTextColumn + kStatusTextRoom + 1 == kStatusColumn, "one blank before the status text");

}  // namespace

TextBlock::TextBlock() = default;

TextBlock::TextBlock(int w, int h) {
  resize(w, h);
  attr_ = kBlockAttr;
}

TextBlock::~TextBlock() = default;

void TextBlock::resize(int w, int h) {
  cells_.reset();
  // A block with a side that is not positive holds nothing at all.
  if (w <= 0 || h <= 0) {
    width_ = 0;
    height_ = 0;
    return;
  }
  // The old contents are gone and the new bytes start as zero. The cast comes first so that the
  // product is computed in size_t.
  cells_ = std::make_unique<unsigned char[]>(static_cast<std::size_t>(w) * h * dos::kCellBytes);
  width_ = w;
  height_ = h;
}

void TextBlock::putText(int col, int row, const char* text, int maxlen) {
  if (!cells_ || col < 1 || row < 1 || row > height_) return;
  if (text == nullptr) text = "";
  const auto attribute = static_cast<unsigned char>(attr_);
  unsigned char* cell = cells_.get() + static_cast<std::size_t>(row - 1) * width_ * dos::kCellBytes;
  int left = width_;
  auto put = [&](unsigned char ch) {
    cell[0] = ch;
    cell[1] = attribute;
    cell += dos::kCellBytes;
    --left;
  };
  // Stops at the right edge, so a column beyond it blanks the row. In 10 columns, "ab" at column 3
  // becomes 2 blanks, 2 letters and 6 blanks.
  for (int column = 1; column < col && left > 0; ++column) put(kBlank);
  // maxlen is tested before the character is read, so nothing past maxlen is looked at.
  for (; maxlen > 0 && *text != '\0' && left > 0; --maxlen) put(static_cast<unsigned char>(*text++));
  while (left > 0) put(kBlank);
}

void TextBlock::fill(int ch) {
  const std::size_t cells = static_cast<std::size_t>(width_) * height_;
  for (std::size_t i = 0; i < cells; ++i) {
    cells_[i * dos::kCellBytes] = static_cast<unsigned char>(ch);
    cells_[i * dos::kCellBytes + 1] = static_cast<unsigned char>(attr_);
  }
}

void TextBlock::dim() {
  const std::size_t cells = static_cast<std::size_t>(width_) * height_;
  for (std::size_t i = 0; i < cells; ++i) cells_[i * dos::kCellBytes + 1] &= kShadowMask;
}

void TextBlock::paste(int x, int y) const {
  if (!cells_) return;
  // Both corners are included: 4 columns pasted at 1 end at 4.
  dos::puttext(x, y, x + width_ - 1, y + height_ - 1, cells_.get());
}

void TextBlock::capture(int l, int t, int r, int b) {
  resize(r - l + 1, b - t + 1);
  if (cells_) dos::gettext(l, t, r, b, cells_.get());
}

void paintDesktop(const char* banner) {
  TextBlock desktop(dos::kScreenColumns, dos::kScreenRows);
  desktop.setAttr(kDesktopAttr);
  desktop.fill(kShadeChar);
  desktop.paste(1, 1);

  TextBlock line(dos::kScreenColumns, 1);
  line.setAttr(kActiveAttr);
  line.putText(kBannerColumn, 1, banner, kBannerMaxLength);
  line.paste(1, kBannerRow);
  paintStatusRow();
}

void paintStatusRow() {
  TextBlock line(dos::kScreenColumns, 1);
  line.setAttr(kActiveAttr);
  line.putText(kStatusColumn, 1, kStatusText, static_cast<int>(std::strlen(kStatusText)));
  line.paste(1, kStatusRow);
}

void showStatusText(std::string_view hostText) {
  dos::setHostText(kStatusTextColumn, kStatusRow, kStatusTextRoom, kActiveAttr, hostText);
}

}  // namespace ui
