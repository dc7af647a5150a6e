#include "dos/directory_reader.h"

#include <dirent.h>
#include <unistd.h>

#include <utility>

namespace dos {
namespace {

// Bytes of a directory asked for at a time: a file system that keeps a
// directory as a hashed tree pays for every piece asked for.
constexpr std::size_t kReadPiece = 256 * 1024;

}  // namespace

PieceReader::PieceReader(int fd) : fd_(fd) { pieces_[0].reset(new char[kReadPiece]); }

PieceReader::~PieceReader() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
  for (std::thread& thread : helper_) thread.join();
}

std::string_view PieceReader::next() {
  if (helper_.empty()) {
    // No helper (yet): the piece is read here.
    ssize_t got = getdents64(fd_, pieces_[0].get(), kReadPiece);
    failed_ = got < 0;
    if (got <= 0) return {};
    auto length = static_cast<std::size_t>(got);
    // A piece with room for one more entry ends the directory.
    if (std::exchange(first_, false) && kReadPiece - length < sizeof(dirent64)) startHelper(length);
    return {pieces_[0].get(), length};
  }
  std::unique_lock lock(mutex_);
  ++taken_;  // the piece given last is done with
  changed_.notify_all();
  changed_.wait(lock, [this] { return read_ > taken_ || ended_; });
  if (read_ == taken_) return {};
  std::size_t at = taken_ % kPieces;
  return {pieces_[at].get(), lengths_[at]};
}

void PieceReader::startHelper(std::size_t length) {
  lengths_[0] = length;
  read_ = 1;
  for (std::size_t i = 1; i < kPieces; ++i) pieces_[i].reset(new char[kReadPiece]);
  startHelpers(helper_, 1, [this] { readAll(); });
  // Without a helper the pieces are read here, into the first alone.
  if (helper_.empty()) {
    for (std::size_t i = 1; i < kPieces; ++i) pieces_[i].reset();
  }
}

void PieceReader::readAll() {
  for (;;) {
    std::size_t at;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return read_ - taken_ < kPieces || stopped_; });
      if (stopped_) return;
      at = read_ % kPieces;
    }
    ssize_t got = getdents64(fd_, pieces_[at].get(), kReadPiece);
    {
      std::lock_guard lock(mutex_);
      if (got > 0) {
        lengths_[at] = static_cast<std::size_t>(got);
        ++read_;
      } else {
        failed_ = got < 0;
        ended_ = true;
      }
    }
    changed_.notify_all();
    if (got <= 0) return;
  }
}

}  // namespace dos
