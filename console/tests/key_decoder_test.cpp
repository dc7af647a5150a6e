/*
 * Feeds byte strings to a KeyDecoder and compares the DOS key codes that come out. Most cases are
 * rows of two tables run through decode(), which gives each row a fresh decoder, feeds it in one
 * read, settles it and drains the codes. The other tests drive the decoder by hand, because there
 * the split between reads, the waiting state, the moment of settle() or the repaint request
 * matters.
 */
#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"

namespace dos {
namespace {

using Codes = std::vector<int>;

// Calls takeCode() until it returns an empty optional. The loop tests whether there is a value,
// not the value itself, so a code of 0 would not end it.
Codes takeAll(KeyDecoder& decoder) {
  Codes codes;
  while (std::optional<int> code = decoder.takeCode()) codes.push_back(*code);
  return codes;
}

// The codes for `bytes` arriving in one read, then nothing more.
Codes decode(std::string_view bytes) {
  KeyDecoder decoder;
  decoder.feed(bytes);
  // Stands for the wait running out. Without it a trailing ESC, which may still begin a sequence,
  // would give no code.
  decoder.settle();
  return takeAll(decoder);
}

// A key without a character of its own takes two codes, the marker first and then the scan code.
Codes ext(int scanCode) { return {kExtendedKey, scanCode}; }

struct Case {
  const char* what;
  // A std::string, so that a row can hold a NUL byte: the Ctrl+Space row gives the length 2 to
  // keep both of its bytes.
  std::string bytes;
  Codes codes;
};

// The spellings of one key must all give the same codes. In the Linux console's F1 to F5 the
// second '[' would end an ordinary sequence, so the letter after it has to be taken in as well.
const Case kKeys[] = {
    {"Enter as CR", "\r", {kKeyEnter}},
    {"Enter as LF", "\n", {kKeyEnter}},
    {"Esc alone", "\033", {kKeyEsc}},
    {"Backspace as DEL", "\x7f", {kKeyBackspace}},
    {"Backspace as BS", "\b", {kKeyBackspace}},
    {"Tab", "\t", {kKeyTab}},
    {"a letter", "a", {'a'}},
    {"a digit", "7", {'7'}},
    {"a dot", ".", {'.'}},
    {"space", " ", {' '}},
    {"tilde", "~", {'~'}},
    {"Ctrl+A", "\x01", {1}},
    {"Ctrl+Z", "\x1a", {26}},

    {"Up, normal mode", "\033[A", ext(kScanUp)},
    {"Up, application mode (xterm, tmux, screen)", "\033OA", ext(kScanUp)},
    {"Down, normal mode", "\033[B", ext(kScanDown)},
    {"Down, application mode", "\033OB", ext(kScanDown)},
    {"Right, normal mode", "\033[C", ext(kScanRight)},
    {"Right, application mode", "\033OC", ext(kScanRight)},
    {"Left, normal mode", "\033[D", ext(kScanLeft)},
    {"Left, application mode", "\033OD", ext(kScanLeft)},

    {"Home, xterm", "\033[H", ext(kScanHome)},
    {"Home, xterm application mode", "\033OH", ext(kScanHome)},
    {"Home, tmux, screen, Linux console", "\033[1~", ext(kScanHome)},
    {"Home, rxvt", "\033[7~", ext(kScanHome)},
    {"End, xterm", "\033[F", ext(kScanEnd)},
    {"End, xterm application mode", "\033OF", ext(kScanEnd)},
    {"End, tmux, screen, Linux console", "\033[4~", ext(kScanEnd)},
    {"End, rxvt", "\033[8~", ext(kScanEnd)},
    {"PgUp", "\033[5~", ext(kScanPgUp)},
    {"PgDn", "\033[6~", ext(kScanPgDn)},
    {"Insert", "\033[2~", ext(kScanInsert)},
    {"Delete", "\033[3~", ext(kScanDelete)},

    {"F1, xterm, tmux, screen", "\033OP", ext(kScanF1)},
    {"F1, rxvt", "\033[11~", ext(kScanF1)},
    {"F1, Linux console", "\033[[A", ext(kScanF1)},
    {"F2, xterm, tmux, screen", "\033OQ", ext(kScanF2)},
    {"F2, rxvt", "\033[12~", ext(kScanF2)},
    {"F2, Linux console", "\033[[B", ext(kScanF2)},
    {"F3, xterm, tmux, screen", "\033OR", ext(kScanF3)},
    {"F3, rxvt", "\033[13~", ext(kScanF3)},
    {"F3, Linux console", "\033[[C", ext(kScanF3)},
    {"F4, xterm, tmux, screen", "\033OS", ext(kScanF4)},
    {"F4, rxvt", "\033[14~", ext(kScanF4)},
    {"F4, Linux console", "\033[[D", ext(kScanF4)},
    {"F5", "\033[15~", ext(kScanF5)},
    {"F5, Linux console", "\033[[E", ext(kScanF5)},
    {"F6", "\033[17~", ext(kScanF6)},
    {"F7", "\033[18~", ext(kScanF7)},
    {"F8", "\033[19~", ext(kScanF8)},
    {"F9", "\033[20~", ext(kScanF9)},
    {"F10", "\033[21~", ext(kScanF10)},
    {"F11", "\033[23~", ext(kScanF11)},
    {"F12", "\033[24~", ext(kScanF12)},

    {"keypad Enter, application mode", "\033OM", {kKeyEnter}},
    {"keypad 5, application mode", "\033Ou", {'5'}},
    {"keypad dot, application mode", "\033On", {'.'}},
};

TEST(KeyDecoder, EveryKeyInTheSequencesTerminalsSend) {
  for (const Case& c : kKeys) {
    EXPECT_EQ(decode(c.bytes), c.codes) << c.what;
  }
}

// Keys without a DOS code leave nothing behind, not even a stray byte of
// their sequence, and the key after them still comes through.
const Case kDropped[] = {
    {"Ctrl+Up, xterm", "\033[1;5Ax", {'x'}},
    {"Shift+F1, xterm", "\033[1;2Px", {'x'}},
    {"Shift+F1, old xterm", "\033O2Px", {'x'}},
    {"Shift+Tab", "\033[Zx", {'x'}},
    {"bracketed paste start", "\033[200~x", {'x'}},
    {"a private mode report", "\033[?1;2cx", {'x'}},
    {"Alt+letter", "\033ax", {'x'}},
    {"Alt+Enter", "\033\rx", {'x'}},
    {"Ctrl+Space", std::string("\0x", 2), {'x'}},
    {"a UTF-8 letter", "\xc3\xa9x", {'x'}},
    {"a UTF-8 symbol", "\xe2\x82\xacx", {'x'}},
    {"Alt with a UTF-8 letter", "\033\xc3\xa9x", {'x'}},
    {"a stray continuation byte", "\xa9x", {'x'}},
    {"a sequence broken off by Enter", "\033[12\r", {kKeyEnter}},
};

TEST(KeyDecoder, UnknownSequencesAreSwallowedWhole) {
  // In all rows but the last, 'x' is the next key. A decoder that stops too early lets sequence
  // bytes through before it, and one that stops too late swallows it. In the last row the CR cuts
  // ESC [ 1 2 short and still counts as Enter.
  for (const Case& c : kDropped) {
    EXPECT_EQ(decode(c.bytes), c.codes) << c.what;
  }
}

TEST(KeyDecoder, CtrlLAsksForARepaintAndGivesNoCode) {
  KeyDecoder decoder;
  EXPECT_FALSE(decoder.takeRepaint());
  // The literal is split because a hex escape takes in every hex digit after it, and 'b' is one.
  decoder.feed("a\x0c" "b");
  EXPECT_EQ(takeAll(decoder), (Codes{'a', 'b'}));
  EXPECT_TRUE(decoder.takeRepaint());
  // The call before this one used up the request.
  EXPECT_FALSE(decoder.takeRepaint());
}

TEST(KeyDecoder, ALoneEscWaitsUntilTheWaitRunsOut) {
  KeyDecoder decoder;
  decoder.feed("\033");
  EXPECT_TRUE(decoder.waiting());
  EXPECT_EQ(takeAll(decoder), Codes{});
  decoder.settle();
  EXPECT_FALSE(decoder.waiting());
  EXPECT_EQ(takeAll(decoder), Codes{kKeyEsc});
}

TEST(KeyDecoder, ASequenceSplitAcrossReadsIsOneKey) {
  KeyDecoder decoder;
  decoder.feed("\033");
  decoder.feed("[");
  decoder.feed("2");
  // ESC [ 2 can still become Insert with "~" or F10 with "1~", so no key is settled yet.
  EXPECT_TRUE(decoder.waiting());
  decoder.feed("1~");
  EXPECT_FALSE(decoder.waiting());
  EXPECT_EQ(takeAll(decoder), ext(kScanF10));
}

TEST(KeyDecoder, BytesAfterTheWaitAreKeysOfTheirOwn) {
  KeyDecoder decoder;
  decoder.feed("\033");
  decoder.settle();
  // The ESC has already been given out as a key, so these bytes no longer make an Up.
  decoder.feed("[A");
  EXPECT_EQ(takeAll(decoder), (Codes{kKeyEsc, '[', 'A'}));
}

TEST(KeyDecoder, AnUnfinishedSequenceIsDroppedWhenTheWaitRunsOut) {
  KeyDecoder decoder;
  decoder.feed("\033[1;");
  decoder.settle();
  // Were the sequence still open, 'x' would be taken as its final byte and lost.
  decoder.feed("x");
  EXPECT_EQ(takeAll(decoder), Codes{'x'});
}

TEST(KeyDecoder, KeysInOneReadComeInOrder) {
  EXPECT_EQ(decode("\033\033"), (Codes{kKeyEsc, kKeyEsc}));
  // The first ESC cannot be continued by another ESC, so it is a key by itself, and the second one
  // begins Down.
  EXPECT_EQ(decode("\033\033[B"), (Codes{kKeyEsc, kExtendedKey, kScanDown}));
  EXPECT_EQ(decode("ab\033OP\r"), (Codes{'a', 'b', kExtendedKey, kScanF1, kKeyEnter}));
}

TEST(KeyDecoder, AUtf8CharacterSplitAcrossReadsIsSwallowedWhole) {
  KeyDecoder decoder;
  // The lead byte 0xE2 announces three bytes and two have come, so the decoder waits for the last.
  decoder.feed("\xe2\x82");
  EXPECT_TRUE(decoder.waiting());
  decoder.feed("\xac" "a");
  EXPECT_EQ(takeAll(decoder), Codes{'a'});
}

}  // namespace
}  // namespace dos
