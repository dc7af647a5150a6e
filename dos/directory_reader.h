// Reading an open directory: its pieces, read on a helper thread where the
// directory is large, and the helper threads themselves, which start
// without signals.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <array>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace dos {

// Starts up to `count` threads that run `work`, fewer or none where no more
// can be started. They take no signals: every signal stays the program's
// thread's.
template <typename Work>
void startHelpers(std::vector<std::thread>& threads, unsigned count, const Work& work) {
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  try {
    for (unsigned i = 0; i < count; ++i) threads.emplace_back(work);
  } catch (const std::system_error&) {
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// The pieces of an open directory. Where the first piece leaves no room
// unused, more follow: they are read on a helper thread while the caller
// takes in those read before, as the kernel's walk of a large directory and
// the naming of its entries take about as long, and overlap so.
class PieceReader {
 public:
  explicit PieceReader(int fd);
  PieceReader(const PieceReader&) = delete;
  PieceReader& operator=(const PieceReader&) = delete;
  ~PieceReader();

  // The next piece, which stays as it is until the next call; empty at the
  // end of the directory, or where it could not be read to its end.
  std::string_view next();
  bool failed() const { return failed_; }

 private:
  // The caller takes one in while the others are read.
  static constexpr std::size_t kPieces = 3;

  // The caller holds the first piece, of `length` bytes.
  void startHelper(std::size_t length);

  // The helper's work: the pieces after the first, read ahead of the
  // caller until the directory ends or the reader stops.
  void readAll();

  int fd_;
  std::array<std::unique_ptr<char[]>, kPieces> pieces_;
  std::array<std::size_t, kPieces> lengths_{};
  bool first_ = true;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t read_ = 0;   // pieces read
  std::size_t taken_ = 0;  // pieces the caller is done with; it holds the next
  bool ended_ = false;
  bool stopped_ = false;
  bool failed_ = false;
  std::vector<std::thread> helper_;
};

}  // namespace dos
