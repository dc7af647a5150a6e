// Stand-in for the emulator in end-to-end tests. It is copied into a test's
// start directory as korb-dos.exe, beside a file of the same name plus
// ".record" that names where to record. Each run appends its argument vector
// and working directory there, every text in hex so that any byte survives,
// and ends with the status in STAND_IN_STATUS. With STAND_IN_PROMPT set it
// first shows that text and waits for a line on its standard input, as an
// emulator that owns the terminal would.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string hex(const char* text) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const char* p = text; *p != '\0'; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n < 0) return 120;
  self[n] = '\0';
  std::string recordName = std::string(self) + ".record";
  char record[PATH_MAX] = {};
  if (std::FILE* f = std::fopen(recordName.c_str(), "r")) {
    if (std::fgets(record, sizeof record, f) == nullptr) record[0] = '\0';
    std::fclose(f);
  }
  record[std::strcspn(record, "\n")] = '\0';
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) return 121;
  if (std::FILE* out = std::fopen(record, "a")) {
    std::fprintf(out, "launch %d\n", argc);
    for (int i = 0; i < argc; ++i) std::fprintf(out, "%s\n", hex(argv[i]).c_str());
    std::fprintf(out, "%s\n", hex(cwd).c_str());
    std::fclose(out);
  }
  if (const char* prompt = std::getenv("STAND_IN_PROMPT")) {
    std::printf("%s\n", prompt);
    std::fflush(stdout);
    char line[256];
    if (std::fgets(line, sizeof line, stdin) != nullptr) {
      std::printf("stand-in read: %s", line);
      std::fflush(stdout);
      sleep(1);
    }
  }
  const char* status = std::getenv("STAND_IN_STATUS");
  return status != nullptr ? std::atoi(status) : 0;
}
