#include "console/key_decoder.h"

#include <utility>

#include "console/console.h"

namespace dos {
namespace {

constexpr unsigned char kNul = 0x00;
constexpr unsigned char kBackspaceByte = 0x08;
constexpr unsigned char kLineFeed = 0x0A;
constexpr unsigned char kFormFeed = 0x0C;  // Ctrl+L
constexpr unsigned char kCarriageReturn = 0x0D;
constexpr unsigned char kEscapeByte = 0x1B;
constexpr unsigned char kDeleteByte = 0x7F;
constexpr unsigned char kFirstNonAscii = 0x80;

// An escape sequence is ESC, then '[' (CSI) or 'O' (SS3), parameter bytes,
// intermediate bytes and one final byte.
constexpr unsigned char kCsiIntroducer = '[';
constexpr unsigned char kSs3Introducer = 'O';
constexpr unsigned char kFirstParameter = 0x30;
constexpr unsigned char kLastParameter = 0x3F;
constexpr unsigned char kFirstIntermediate = 0x20;
constexpr unsigned char kLastIntermediate = 0x2F;
constexpr unsigned char kFirstFinal = 0x40;
constexpr unsigned char kLastFinal = 0x7E;
// The Linux console sends F1-F5 as ESC [ [ and a letter.
constexpr unsigned char kLinuxFunctionKey = '[';
// No key sends a longer sequence; one that runs on is not a key.
constexpr std::size_t kLongestSequence = 32;

// A key as DOS gives it, or the repaint that the layer keeps for itself.
struct DosKey {
  enum class Kind { kPlain, kExtended, kRepaint } kind;
  int code;
};

constexpr DosKey extended(int scanCode) { return {DosKey::Kind::kExtended, scanCode}; }
constexpr DosKey plain(int code) { return {DosKey::Kind::kPlain, code}; }
constexpr DosKey kRepaint{DosKey::Kind::kRepaint, 0};

struct KeySequence {
  std::string_view bytes;
  DosKey key;
};

// Every sequence that stands for a key DOS has a code for. Cursor keys come
// as ESC [ in normal mode and as ESC O in application mode; Home and End as
// xterm's ESC [ H / F, the VT220's ESC [ 1~ / 4~ (tmux, screen, the Linux
// console) and rxvt's ESC [ 7~ / 8~; F1-F4 as ESC O P-S (xterm, tmux,
// screen), ESC [ 11~-14~ (rxvt, PuTTY) and ESC [ [ A-D (Linux console, which
// sends F5 as ESC [ [ E). The keypad in application mode sends ESC O and a
// letter for its digits and operators.
constexpr KeySequence kKeySequences[] = {
    {"\033[A", extended(kScanUp)},       {"\033OA", extended(kScanUp)},
    {"\033[B", extended(kScanDown)},     {"\033OB", extended(kScanDown)},
    {"\033[C", extended(kScanRight)},    {"\033OC", extended(kScanRight)},
    {"\033[D", extended(kScanLeft)},     {"\033OD", extended(kScanLeft)},
    {"\033[H", extended(kScanHome)},     {"\033OH", extended(kScanHome)},
    {"\033[1~", extended(kScanHome)},    {"\033[7~", extended(kScanHome)},
    {"\033[F", extended(kScanEnd)},      {"\033OF", extended(kScanEnd)},
    {"\033[4~", extended(kScanEnd)},     {"\033[8~", extended(kScanEnd)},
    {"\033[2~", extended(kScanInsert)},  {"\033[3~", extended(kScanDelete)},
    {"\033[5~", extended(kScanPgUp)},    {"\033[6~", extended(kScanPgDn)},

    {"\033OP", extended(kScanF1)},       {"\033[11~", extended(kScanF1)},
    {"\033[[A", extended(kScanF1)},      {"\033OQ", extended(kScanF2)},
    {"\033[12~", extended(kScanF2)},     {"\033[[B", extended(kScanF2)},
    {"\033OR", extended(kScanF3)},       {"\033[13~", extended(kScanF3)},
    {"\033[[C", extended(kScanF3)},      {"\033OS", extended(kScanF4)},
    {"\033[14~", extended(kScanF4)},     {"\033[[D", extended(kScanF4)},
    {"\033[15~", extended(kScanF5)},     {"\033[[E", extended(kScanF5)},
    {"\033[17~", extended(kScanF6)},     {"\033[18~", extended(kScanF7)},
    {"\033[19~", extended(kScanF8)},     {"\033[20~", extended(kScanF9)},
    {"\033[21~", extended(kScanF10)},    {"\033[23~", extended(kScanF11)},
    {"\033[24~", extended(kScanF12)},

    {"\033OM", plain(kKeyEnter)},        {"\033On", plain('.')},
    {"\033Op", plain('0')},              {"\033Oq", plain('1')},
    {"\033Or", plain('2')},              {"\033Os", plain('3')},
    {"\033Ot", plain('4')},              {"\033Ou", plain('5')},
    {"\033Ov", plain('6')},              {"\033Ow", plain('7')},
    {"\033Ox", plain('8')},              {"\033Oy", plain('9')},
    {"\033Ok", plain('+')},              {"\033Om", plain('-')},
    {"\033Oj", plain('*')},              {"\033Oo", plain('/')},
};

// One step of decoding: the bytes it took and the key they stand for, if
// DOS has one. A length of 0 means the bytes so far may be the start of a
// longer key: wait for more.
struct Step {
  std::size_t length;
  std::optional<DosKey> key;
};

constexpr Step kNeedMore{0, std::nullopt};

bool inRange(unsigned char byte, unsigned char first, unsigned char last) {
  return byte >= first && byte <= last;
}

std::optional<DosKey> lookUpSequence(std::string_view sequence) {
  for (const KeySequence& known : kKeySequences) {
    if (known.bytes == sequence) return known.key;
  }
  return std::nullopt;
}

// Where the escape sequence at the start of `bytes` ends: complete with its
// length, unfinished (the bytes ran out), or broken off at `length` by a byte
// that cannot belong to it.
struct Extent {
  enum Kind { complete, unfinished, broken } kind;
  std::size_t length;
};

Extent sequenceExtent(std::string_view bytes) {
  auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  std::size_t at = 2;
  if (byteAt(1) == kCsiIntroducer && bytes.size() > at && byteAt(at) == kLinuxFunctionKey) {
    ++at;
  } else {
    while (at < bytes.size() && inRange(byteAt(at), kFirstParameter, kLastParameter)) ++at;
    if (byteAt(1) == kCsiIntroducer) {
      while (at < bytes.size() && inRange(byteAt(at), kFirstIntermediate, kLastIntermediate)) ++at;
    }
  }
  if (at >= kLongestSequence) return {Extent::broken, at};
  if (at == bytes.size()) return {Extent::unfinished, at};
  if (!inRange(byteAt(at), kFirstFinal, kLastFinal)) return {Extent::broken, at};
  return {Extent::complete, at + 1};
}

// A UTF-8 character: DOS has no code for it, but it is swallowed whole so
// that none of its bytes is taken for a key of its own.
Step nonAsciiCharacter(std::string_view bytes, bool settled) {
  auto lead = static_cast<unsigned char>(bytes[0]);
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  for (std::size_t i = 1; i < length; ++i) {
    if (i == bytes.size()) return settled ? Step{i, std::nullopt} : kNeedMore;
    if ((static_cast<unsigned char>(bytes[i]) & 0xC0) != 0x80) return {i, std::nullopt};
  }
  return {length, std::nullopt};
}

std::optional<DosKey> plainKey(unsigned char byte) {
  switch (byte) {
    case kNul:  // Ctrl+Space: a lone 0 would read as the start of an extended key
      return std::nullopt;
    case kCarriageReturn:
    case kLineFeed:
      return plain(kKeyEnter);
    case kDeleteByte:
    case kBackspaceByte:
      return plain(kKeyBackspace);
    case kFormFeed:
      return kRepaint;
    default:
      return plain(byte);
  }
}

Step decodeOne(std::string_view bytes, bool settled);

Step escape(std::string_view bytes, bool settled) {
  if (bytes.size() == 1) return settled ? Step{1, plain(kKeyEsc)} : kNeedMore;
  auto second = static_cast<unsigned char>(bytes[1]);
  if (second == kEscapeByte) return {1, plain(kKeyEsc)};
  if (second == kCsiIntroducer || second == kSs3Introducer) {
    Extent extent = sequenceExtent(bytes);
    switch (extent.kind) {
      case Extent::complete:
        return {extent.length, lookUpSequence(bytes.substr(0, extent.length))};
      case Extent::unfinished:
        return settled ? Step{extent.length, std::nullopt} : kNeedMore;
      case Extent::broken:
        return {extent.length, std::nullopt};
    }
  }
  // Esc and a key together are Alt with that key, which has no code here.
  Step altered = decodeOne(bytes.substr(1), settled);
  if (altered.length == 0) return kNeedMore;
  return {1 + altered.length, std::nullopt};
}

Step decodeOne(std::string_view bytes, bool settled) {
  auto first = static_cast<unsigned char>(bytes[0]);
  if (first == kEscapeByte) return escape(bytes, settled);
  if (first >= kFirstNonAscii) return nonAsciiCharacter(bytes, settled);
  return {1, plainKey(first)};
}

}  // namespace

void KeyDecoder::feed(std::string_view bytes) {
  pending_ += bytes;
  decode(false);
}

void KeyDecoder::settle() { decode(true); }

std::optional<int> KeyDecoder::takeCode() {
  if (codes_.empty()) return std::nullopt;
  int code = codes_.front();
  codes_.pop_front();
  return code;
}

bool KeyDecoder::takeRepaint() { return std::exchange(repaint_, false); }

void KeyDecoder::decode(bool settled) {
  std::string_view rest = pending_;
  while (!rest.empty()) {
    Step step = decodeOne(rest, settled);
    if (step.length == 0) break;
    if (step.key) {
      switch (step.key->kind) {
        case DosKey::Kind::kRepaint:
          repaint_ = true;
          break;
        case DosKey::Kind::kExtended:
          codes_.push_back(kExtendedKey);
          codes_.push_back(step.key->code);
          break;
        case DosKey::Kind::kPlain:
          codes_.push_back(step.key->code);
          break;
      }
    }
    rest.remove_prefix(step.length);
  }
  pending_.erase(0, pending_.size() - rest.size());
}

}  // namespace dos
