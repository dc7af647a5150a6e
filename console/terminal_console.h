// The terminal backend: the console on a real terminal, through ncursesw.
//
// The 80x25 buffer is shown centred in a larger terminal (the margin blank in
// the terminal's own colours) and clipped at the right and top of a smaller
// one, so that the status row stays on its last row. Only cells that changed
// are sent, and only when the program waits for a key. A resize repaints at
// once and is never reported as a key; nor is Ctrl+L, which repaints every
// cell. A stop gives the terminal back to the shell, and a continue takes it
// back and repaints every cell, except while a child has the terminal.
#pragma once

#include <termios.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "console/console.h"
#include "console/key_decoder.h"

// ncurses' screen, kept out of every file that includes this one.
struct screen;

namespace dos {

class AbruptEnd;

class TerminalConsole : public ConsoleBackend {
 public:
  // Takes over the terminal that `inputFd` reads keys from and `outputFd`
  // writes to, as a full-screen view of the type $TERM names. Null, with a
  // one-line reason in `error` and the terminal untouched, when that cannot
  // be done. One console at a time: it owns the process's curses screen and
  // the handlers of the signals that end it.
  static std::unique_ptr<TerminalConsole> open(int inputFd, int outputFd, std::string& error);
  // Sends what is still pending and gives the terminal back in normal mode:
  // cursor shown, mouse reporting, focus events and bracketed paste off,
  // full-screen view left.
  ~TerminalConsole() override;

  // `cells` is kept and drawn from until the next call: a repaint after a
  // resize or a child reads it again.
  void cellsChanged(const ScreenCells& cells, int top, int bottom) override;
  // `line` is kept and drawn from until the next call, as `cells` is.
  void hostTextChanged(const HostLine* line) override;
  void cursorChanged(bool visible, int column, int row) override;
  // Sends what changed, then waits. Ctrl+C ends the program with status 130.
  int readKey() override;
  // Leaves the full-screen view for a child and comes back to it afterwards:
  // the first flush after the child sends every cell.
  void suspend() override;
  void resume() override;
  // The child writes to the alternate screen, which the repaint clears.
  void hideChildOutput() override;
  // Its output starts there, not below what the terminal showed before this
  // program.
  void clearChildScreen() override;
  void showChildLine(std::string_view line) override;
  // No echo, no line editing, and no signals from the keyboard but those of
  // Ctrl+C and Ctrl+\ where they are kept (Ctrl+Z's never), until the
  // terminal is taken back.
  void silenceTypedKeys(bool keepInterrupts) override;
  void discardTypedKeys() override;
  void refresh() override;

  // Sends the cells and cursor that changed since the last flush.
  void flush();

 private:
  // How one byte is drawn: a character, with the line-drawing attribute
  // where the terminal's own set stands in.
  struct TerminalGlyph {
    wchar_t character;
    unsigned int attributes;
  };
  using FilePointer = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

  TerminalConsole(int inputFd, int outputFd, const termios& normalModes, std::unique_ptr<AbruptEnd> abruptEnd);
  bool start(std::string& error);
  void chooseGlyphs();
  std::string leaveFullScreenBytes() const;
  void sendCapability(const char* name);
  void fitToTerminal();
  void repaintEveryCell();
  void takeTerminalBack();
  void paintRow(int row);
  void markRowDirty(int row);
  short colourPair(int foreground, int background);
  void waitForInput();
  void readInput();

  int inputFd_;
  int outputFd_;
  termios normalModes_;
  std::unique_ptr<AbruptEnd> abruptEnd_;
  FilePointer input_;
  FilePointer output_;
  bool watchingSignals_ = false;
  screen* screen_ = nullptr;
  KeyDecoder decoder_;

  int colours_ = 0;
  std::array<TerminalGlyph, 256> glyphs_{};
  // Colour pairs are defined as cells first need them; -1 is not defined yet.
  static constexpr int kColourSlots = 17;  // kDefaultColour and 0-15
  std::array<short, kColourSlots * kColourSlots> pairs_{};
  short nextPair_ = 1;

  const ScreenCells* cells_ = nullptr;
  const HostLine* hostLine_ = nullptr;
  // Terminal column and row of cell (1, 1), from 0; the row is above the
  // terminal's first (negative) where the terminal is short.
  int originColumn_ = 0;
  int originRow_ = 0;
  int dirtyTop_ = kScreenRows + 1;  // rows waiting to be sent, 1-based
  int dirtyBottom_ = 0;
  bool cursorDirty_ = true;
  // What the terminal's cursor and input modes are is not known: a child
  // or another process may have changed them. The next flush sends them.
  bool modesUnknown_ = false;
  bool cursorVisible_ = true;
  int cursorColumn_ = 1;
  int cursorRow_ = 1;
};

// Whether standard input and output are a terminal whose type ($TERM) can
// show the screen: set, known, and able to place the cursor (dumb cannot).
// If not, one line on standard error says why. Touches nothing.
bool terminalUsable();

// Installs the terminal backend on standard input and output. Refuses, with
// one line on standard error and nothing touched, where terminalUsable does
// or full-screen mode cannot start; the caller then ends with status 1.
// Once installed, every end restores the terminal: uninstalling the backend
// (installBackend(nullptr)) or the end of the program, Ctrl+C (status 130),
// every signal that ends a program (128 plus its number: SIGINT 130, SIGTERM
// 143, SIGHUP 129...), a fault (raised again), and running out of memory
// (the message, then status 255).
bool useTerminalConsole();

}  // namespace dos
