// Windows: framed, modal boxes with a title row, a separator and scrolling
// rows. A window is the first node of its own item list: its text is the
// title, the following nodes are its rows, and it owns them.
#pragma once

#include "ui/item_list.h"
#include "ui/text_block.h"

namespace ui {

// Result codes of run().
inline constexpr int kResultAccept = 0;  // Enter
inline constexpr int kResultBack = 1;    // Esc, and every new window
inline constexpr int kResultQuit = 2;    // F10

class Window : public ItemNode {
 public:
  explicit Window(const char* title);
  ~Window() override;

  // The virtual operations, in the order derived screens rely on.
  virtual void onChar(int key);
  virtual int run();
  virtual void draw();
  virtual void lineUp();
  virtual void lineDown();
  virtual void pageUp();
  virtual void pageDown();
  virtual void home();
  virtual void end();
  virtual void accept();
  virtual void back();
  virtual void quit();

  // Puts a held background back, then places a w x h box near the centre.
  void setSize(int w, int h);
  // setSize(min(widest() + 4, 78), min(count() + 3, 21)).
  void autoSize();
  // Runs child on top of this window and returns its result; the caller
  // creates the child before and deletes it after.
  int runChild(Window* child);
  void restoreBackground();
  int frameAttr() const;
  void drawTitle(int attr);
  void drawRow(int i, int attr);
  // Sets scrollTop to v, clamped to the rows there are.
  void setScroll(int v);

  int innerWidth() const { return x2_ - x1_ - 1; }
  int visibleRows() const { return y2_ - y1_ - 3; }
  void invalidate() { needsRedraw_ = true; }
  bool needsRedraw() const { return needsRedraw_; }
  bool active() const { return active_; }
  int scrollTop() const { return scrollTop_; }
  int result() const { return result_; }
  // Keeps the run going, for an accept that decides after a child returned.
  void startRunning() { running_ = true; }
  bool running() const { return running_; }
  void stop(int code);
  void setRestoreOnClose(bool restore) { restoreOnClose_ = restore; }

  int x1() const { return x1_; }
  int y1() const { return y1_; }
  int x2() const { return x2_; }
  int y2() const { return y2_; }

 protected:
  // The scroll position that setScroll(v) gives a list of `rows` rows with
  // `visible` rows on show.
  static int clampScroll(int v, int rows, int visible);

 private:
  // Reads the rest of a key that begins with `key` and hands it on.
  void dispatch(int key);
  // setScroll(v), and a redraw when the view moved.
  void scrollTo(int v);
  void paintShadow();
  // Draws `text` on the visible row `position`, 1 to visibleRows().
  void drawRowText(int position, const char* text, int attr);

  bool needsRedraw_ = true;
  bool running_ = false;
  int scrollTop_ = 0;
  int result_ = kResultBack;
  int x1_ = 0;
  int y1_ = 0;
  int x2_ = 0;
  int y2_ = 0;
  TextBlock saved_;
  bool active_ = false;
  bool backgroundNotSaved_ = true;
  bool restoreOnClose_ = true;
};

}  // namespace ui
