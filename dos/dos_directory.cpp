#include "dos/dos_directory.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <thread>
#include <utility>

#include "dos/directory_reader.h"
#include "dos/dos_string.h"
#include "dos/listing.h"

namespace dos {
namespace {

// Names fewer than this are sorted by comparing them, not by their bytes.
constexpr std::size_t kComparedNames = 64;
// Sizes above 4 GiB - 1 read as the largest.
constexpr std::uint32_t kLargestFileSize = 0xFFFFFFFFu;

// The next number to try in each group of aliases: an open-addressed table
// that grows with the groups (a directory holds few groups as a rule).
class NextNumbers {
 public:
  // The group's next number, `smallest` for a group not seen yet.
  unsigned& of(std::uint64_t group, unsigned smallest) {
    if (2 * (used_ + 1) > slots_.size()) grow();
    Slot& slot = find(group);
    if (slot.group == 0) {
      slot = {group, smallest};
      ++used_;
    }
    return slot.number;
  }

 private:
  struct Slot {
    std::uint64_t group = 0;  // 0: empty; every group counts its digits
    unsigned number = 0;
  };

  Slot& find(std::uint64_t group) {
    std::size_t mask = slots_.size() - 1;
    std::size_t at = static_cast<std::size_t>((group * 0x9E3779B97F4A7C15ull) >> 32) & mask;
    while (slots_[at].group != 0 && slots_[at].group != group) at = (at + 1) & mask;
    return slots_[at];
  }

  void grow() {
    std::vector<Slot> old(std::max<std::size_t>(64, 2 * slots_.size()));
    old.swap(slots_);
    for (const Slot& slot : old) {
      if (slot.group != 0) find(slot.group) = slot;
    }
  }

  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

// The DOS names taken in one directory: an open-addressed table of entry
// numbers, sized once for every entry of the directory.
class TakenNames {
 public:
  explicit TakenNames(const std::vector<DosEntry>& entries)
      : entries_(entries), slots_(std::bit_ceil(2 * entries.size() + 2), kEmpty), mask_(slots_.size() - 1) {}

  // A name that no entry of the directory holds, yet none may take.
  void reserve(std::string_view name) { reserved_.push_back(name); }

  bool contains(std::string_view name) const {
    if (std::find(reserved_.begin(), reserved_.end(), name) != reserved_.end()) return true;
    for (std::size_t at = hash(name) & mask_;; at = (at + 1) & mask_) {
      if (slots_[at] == kEmpty) return false;
      if (entries_[slots_[at]].dos() == name) return true;
    }
  }
  // Takes the name that entry `index` holds, unless it is taken already.
  bool take(std::uint32_t index) {
    std::string_view name = entries_[index].dos();
    if (std::find(reserved_.begin(), reserved_.end(), name) != reserved_.end()) return false;
    std::size_t at = hash(name) & mask_;
    for (; slots_[at] != kEmpty; at = (at + 1) & mask_) {
      if (entries_[slots_[at]].dos() == name) return false;
    }
    slots_[at] = index;
    return true;
  }

 private:
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;

  static std::size_t hash(std::string_view name) {
    std::uint64_t h = 14695981039346656037ull;  // FNV-1a
    for (char c : name) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return static_cast<std::size_t>(h ^ (h >> 29));
  }

  const std::vector<DosEntry>& entries_;
  std::vector<std::uint32_t> slots_;
  std::size_t mask_;
  std::vector<std::string_view> reserved_;  // a few at most
};

}  // namespace

// The sort key of an entry, worked out while its host name is at hand: the
// name's first bytes as numbers whose order is the bytes' order (names
// cannot hold a NUL, so a shorter name's padding sorts it first).
struct DosDirectory::Pending {
  static constexpr std::size_t kKeyBytes = 24;
  std::array<std::uint64_t, kKeyBytes / 8> key;
  std::uint32_t index;
  bool valid;

  unsigned byteAt(std::size_t byte) const { return static_cast<unsigned>(key[byte / 8] >> (56 - 8 * (byte % 8))) & 0xFF; }
};

namespace {

// Until an entry is named, the DOS name field of an entry whose host name is
// not a valid DOS name holds the parts of its alias: the base's characters,
// then the extension's, then the two lengths.
constexpr std::size_t kPartsExtensionAt = kAliasBaseKept;
constexpr std::size_t kPartsLengthsAt = kAliasBaseKept + kExtensionLength;
static_assert(kPartsLengthsAt + 2 <= kDosNameSize - 1);

void storeParts(const AliasParts& parts, char* field) {
  std::memcpy(field, parts.base, parts.baseLength);
  std::memcpy(field + kPartsExtensionAt, parts.extension, parts.extensionLength);
  field[kPartsLengthsAt] = static_cast<char>(parts.baseLength);
  field[kPartsLengthsAt + 1] = static_cast<char>(parts.extensionLength);
}

// What the entry `name` of the open directory `fd` leads to, links followed.
DosDirectory::Target targetAt(int fd, const char* name, std::uint32_t* size = nullptr) {
  struct stat st;
  if (fstatat(fd, name, &st, 0) != 0) return DosDirectory::Target::kNothingListed;  // broken, or a loop
  if (S_ISDIR(st.st_mode)) return DosDirectory::Target::kDirectory;
  if (!S_ISREG(st.st_mode)) return DosDirectory::Target::kNothingListed;
  if (size != nullptr) {
    *size = static_cast<std::uint32_t>(
        std::min<std::uintmax_t>(static_cast<std::uintmax_t>(st.st_size), kLargestFileSize));
  }
  return DosDirectory::Target::kFile;
}

AliasParts storedParts(const char* field) {
  AliasParts parts;
  parts.baseLength = static_cast<std::uint8_t>(field[kPartsLengthsAt]);
  parts.extensionLength = static_cast<std::uint8_t>(field[kPartsLengthsAt + 1]);
  std::memcpy(parts.base, field, parts.baseLength);
  std::memcpy(parts.extension, field + kPartsExtensionAt, parts.extensionLength);
  return parts;
}

}  // namespace

// Stats of entries of an open directory, read side by side on a few
// threads for a large directory: each stat is a path lookup in the kernel,
// and lookups run side by side. The helpers start at once; whoever asks for
// the results does what is left and waits for them.
class DosDirectory::StatReader {
 public:
  struct Stat {
    std::uint32_t size = 0;
    bool gone = false;
  };

  // `places`: the entries' places in `view`'s entries, which the reader
  // does not look at again, so that they may move meanwhile.
  StatReader(int fd, const DosDirectory& view, const std::vector<std::uint32_t>& places)
      : fd_(fd), names_(view.names_.c_str()) {
    jobs_.reserve(places.size());
    for (std::uint32_t place : places) {
      const DosEntry& entry = view.entries_[place];
      jobs_.push_back({place, entry.hostNameAt, entry.directory});
    }
    results_.resize(view.entries_.size());
    unsigned helpers = static_cast<unsigned>(std::min<std::size_t>(
        {jobs_.size() / kStatsPerThread, std::thread::hardware_concurrency(), kMostStatThreads}));
    // Fewer helpers, or none: whoever asks does what is left.
    if (helpers > 1) startHelpers(threads_, helpers - 1, [this] { work(); });
  }
  StatReader(const StatReader&) = delete;
  StatReader& operator=(const StatReader&) = delete;
  ~StatReader() { finish(); }

  static void applyTo(const DosEntry& entry, const Stat& stat) {
    entry.size = stat.size;
    entry.gone = stat.gone;
    entry.statted = true;
  }

  // By the entries' places as given.
  const std::vector<Stat>& finish() {
    work();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
    return results_;
  }

 private:
  static constexpr std::size_t kStatsPerThread = 1024;
  static constexpr unsigned kMostStatThreads = 8;
  static constexpr std::size_t kChunk = 256;

  struct Job {
    std::uint32_t place;
    std::uint32_t nameAt;
    bool directory;
  };

  void work() {
    for (std::size_t start; (start = next_.fetch_add(kChunk)) < jobs_.size();) {
      for (std::size_t i = start; i < std::min(start + kChunk, jobs_.size()); ++i) {
        Stat& result = results_[jobs_[i].place];
        Target found = targetAt(fd_, names_ + jobs_[i].nameAt, &result.size);
        result.gone = found != (jobs_[i].directory ? Target::kDirectory : Target::kFile);
      }
    }
  }

  int fd_;
  const char* names_;
  std::vector<Job> jobs_;
  std::vector<Stat> results_;
  std::atomic<std::size_t> next_{0};
  std::vector<std::thread> threads_;
};

void DosDirectory::readStats(int fd, const std::vector<std::uint32_t>& places) const {
  StatReader reader(fd, *this, places);
  const std::vector<StatReader::Stat>& stats = reader.finish();
  for (std::uint32_t place : places) StatReader::applyTo(entries_[place], stats[place]);
}

bool DosDirectory::linksAsBefore(int fd) const {
  if (links_.empty()) return true;
  // What the stats of this listing tell starts here.
  startStats();
  for (const Link& link : links_) {
    const char* name = names_.c_str() + link.hostNameAt;
    std::uint32_t size = 0;
    Target now = targetAt(fd, name, &size);
    if ((now == Target::kNothingListed) != (link.target == Target::kNothingListed)) return false;
    link.target = now;
    const DosEntry* entry = now == Target::kNothingListed ? nullptr : findHostName(name);
    if (entry == nullptr) continue;  // not listed, or its aliases ran out
    entry->directory = now == Target::kDirectory;
    StatReader::applyTo(*entry, {size, false});
  }
  return true;
}

void DosDirectory::addName(std::string_view hostName, bool directory, bool throughLink,
                           std::vector<Pending>& pending) {
  DosEntry entry;
  entry.hostNameAt = static_cast<std::uint32_t>(names_.size());
  entry.hostNameLength = static_cast<std::uint8_t>(hostName.size());
  entry.directory = directory;
  entry.throughLink = throughLink;
  entry.hidden = isHiddenName(hostName);
  Pending work{{}, static_cast<std::uint32_t>(entries_.size()), isValidDosName(hostName)};
  for (std::size_t i = 0; i < Pending::kKeyBytes && i < hostName.size(); ++i) {
    work.key[i / 8] |= std::uint64_t{static_cast<unsigned char>(hostName[i])} << (56 - 8 * (i % 8));
  }
  if (work.valid) {
    // Its claim to its own name in upper case, made good or not later.
    for (std::size_t i = 0; i < hostName.size(); ++i) {
      entry.dosName[i] = static_cast<char>(toupper(static_cast<unsigned char>(hostName[i])));
    }
  } else {
    storeParts(aliasPartsOf(hostName), entry.dosName);
  }
  names_.append(hostName);
  names_.push_back('\0');
  entries_.push_back(entry);
  pending.push_back(work);
}

std::unique_ptr<DosDirectory> DosDirectory::read(int fd, const DosDirectory* previous, bool withStats,
                                                 const std::vector<KeptName>* kept) {
  std::unique_ptr<DosDirectory> view(new DosDirectory);
  std::vector<Pending> pending;
  std::vector<std::size_t> runEnds;
  // The file type that the read reports saves a stat for all but links.
  auto add = [&](const dirent64& entry) {
    std::string_view name = entry.d_name;
    if (name == "." || name == "..") return;
    switch (entry.d_type) {
      case DT_DIR:
        view->addName(name, true, false, pending);
        break;
      case DT_REG:
        view->addName(name, false, false, pending);
        break;
      case DT_LNK:
      case DT_UNKNOWN: {
        // A broken link, a loop or a link to a socket is not listed, but is
        // kept, so that every listing judges it again.
        Link link{static_cast<std::uint32_t>(view->names_.size()), targetAt(fd, entry.d_name)};
        if (link.target == Target::kNothingListed) {
          view->names_.append(name);
          view->names_.push_back('\0');
        } else {
          view->addName(name, link.target == Target::kDirectory, true, pending);
        }
        view->links_.push_back(link);
        break;
      }
      default:
        break;  // sockets, FIFOs and devices
    }
  };
  bool failed;
  {
    PieceReader reader(fd);
    for (std::string_view piece; !(piece = reader.next()).empty();) {
      for (std::size_t at = 0; at < piece.size();) {
        const auto& entry = *reinterpret_cast<const dirent64*>(piece.data() + at);
        add(entry);
        at += entry.d_reclen;
      }
      // While the next piece is read, those read so far are sorted.
      view->sortLatest(pending, runEnds);
    }
    failed = reader.failed();
  }
  // Part of a directory is not what it holds: its names would go.
  if (failed) {
    close(fd);
    return nullptr;
  }
  // The stats are read while the entries are sorted and named.
  std::unique_ptr<StatReader> stats;
  if (withStats) {
    std::vector<std::uint32_t> places;
    for (std::uint32_t i = 0; i < view->entries_.size(); ++i) {
      if (view->entries_[i].needsStat()) places.push_back(i);
    }
    stats = std::make_unique<StatReader>(fd, *view, places);
    view->statsListing_ = currentListing();
  }
  view->name(previous, kept, std::move(pending), std::move(runEnds), stats.get());
  stats.reset();
  close(fd);
  return view;
}

std::unique_ptr<DosDirectory> DosDirectory::ofNames(const std::vector<std::string>& sortedHostNames) {
  std::unique_ptr<DosDirectory> view(new DosDirectory);
  std::vector<Pending> pending;
  for (const std::string& name : sortedHostNames) view->addName(name, false, false, pending);
  view->name(nullptr, nullptr, std::move(pending), {}, nullptr);
  return view;
}

void DosDirectory::sortFromByte(Pending* first, Pending* last, std::size_t byte, Pending* scratch) const {
  // A comparison sort of a large directory spends its time on mispredicted
  // branches and on names far apart in memory; a radix sort of the keys'
  // bytes reads them in order and does not compare at all. Few names are
  // left to compare once they are spread by their first bytes.
  for (;;) {
    if (static_cast<std::size_t>(last - first) < kComparedNames || byte == Pending::kKeyBytes) {
      std::sort(first, last, [this](const Pending& a, const Pending& b) { return sortsBefore(a, b); });
      return;
    }
    std::array<std::uint32_t, 256> starts{};
    for (const Pending* p = first; p != last; ++p) ++starts[p->byteAt(byte)];
    // Names that all share this byte are spread by the next one.
    if (starts[first->byteAt(byte)] == static_cast<std::size_t>(last - first)) {
      ++byte;
      continue;
    }
    std::uint32_t at = 0;
    for (std::uint32_t& start : starts) at += std::exchange(start, at);
    std::array<std::uint32_t, 256> ends = starts;
    for (const Pending* p = first; p != last; ++p) scratch[ends[p->byteAt(byte)]++] = *p;
    std::copy(scratch, scratch + (last - first), first);
    for (std::size_t b = 0; b < starts.size(); ++b) {
      if (ends[b] - starts[b] > 1) sortFromByte(first + starts[b], first + ends[b], byte + 1, scratch + starts[b]);
    }
    return;
  }
}

bool DosDirectory::sortsBefore(const Pending& a, const Pending& b) const {
  for (std::size_t i = 0; i < a.key.size(); ++i) {
    if (a.key[i] != b.key[i]) return a.key[i] < b.key[i];
  }
  // Names that share their key are ordered by the rest.
  auto tail = [this](const Pending& p) {
    std::string_view name = hostName(entries_[p.index]);
    return name.substr(std::min(Pending::kKeyBytes, name.size()));
  };
  return tail(a) < tail(b);
}

void DosDirectory::sortLatest(std::vector<Pending>& pending, std::vector<std::size_t>& runEnds) const {
  std::size_t start = runEnds.empty() ? 0 : runEnds.back();
  if (start == pending.size()) return;
  std::vector<Pending> scratch(pending.size() - start);
  sortFromByte(pending.data() + start, pending.data() + pending.size(), 0, scratch.data());
  runEnds.push_back(pending.size());
  // Runs are merged as a binary counter adds, a run with the one before it
  // while that is no longer: each entry is merged about log2 of the runs'
  // count times in all, most of them while the directory is still read.
  auto length = [&runEnds](std::size_t run) { return runEnds[run] - (run > 0 ? runEnds[run - 1] : 0); };
  while (runEnds.size() >= 2 && length(runEnds.size() - 2) <= length(runEnds.size() - 1)) {
    mergeLastRuns(pending, runEnds);
  }
}

void DosDirectory::mergeLastRuns(std::vector<Pending>& pending, std::vector<std::size_t>& runEnds) const {
  std::size_t last = runEnds.size() - 1;
  auto at = [&pending](std::size_t place) { return pending.begin() + static_cast<std::ptrdiff_t>(place); };
  std::inplace_merge(at(last >= 2 ? runEnds[last - 2] : 0), at(runEnds[last - 1]), at(runEnds[last]),
                     [this](const Pending& a, const Pending& b) { return sortsBefore(a, b); });
  runEnds.erase(runEnds.begin() + static_cast<std::ptrdiff_t>(last - 1));
}

void DosDirectory::sortByHostName(std::vector<Pending>& pending, std::vector<std::size_t>& runEnds) {
  sortLatest(pending, runEnds);
  while (runEnds.size() >= 2) mergeLastRuns(pending, runEnds);
  // Entry k takes the place of entry pending[k].index: follow each cycle of
  // the permutation, marking each place done as it is filled.
  std::vector<std::uint32_t> from(pending.size());
  for (std::uint32_t k = 0; k < pending.size(); ++k) from[k] = pending[k].index;
  for (std::uint32_t start = 0; start < from.size(); ++start) {
    if (from[start] == start) continue;
    DosEntry moving = entries_[start];
    std::uint32_t at = start;
    while (from[at] != start) {
      std::uint32_t source = from[at];
      entries_[at] = entries_[source];
      from[at] = at;
      at = source;
    }
    entries_[at] = moving;
    from[at] = at;
  }
}

void DosDirectory::name(const DosDirectory* previous, const std::vector<KeptName>* kept,
                        std::vector<Pending> pending, std::vector<std::size_t> runEnds, StatReader* stats) {
  sortByHostName(pending, runEnds);
  TakenNames taken(entries_);
  std::vector<bool> named(entries_.size(), false);
  // Entry i takes a name kept for it, unless that name is taken.
  auto keepName = [&](std::uint32_t i, std::string_view dosName) {
    DosEntry& entry = entries_[i];
    char claimed[kDosNameSize - 1];  // the valid name's claim, or the alias's parts
    std::memcpy(claimed, entry.dosName, sizeof claimed);
    std::memcpy(entry.dosName, dosName.data(), dosName.size());
    entry.dosNameLength = static_cast<std::uint8_t>(dosName.size());
    if (taken.take(i)) {
      entry.kept = named[i] = keepsAny_ = true;
    } else {
      std::memcpy(entry.dosName, claimed, sizeof claimed);
      entry.dosNameLength = 0;
    }
  };
  // Names kept for the run come first: their entries have them, and where
  // an entry is gone, its name stays taken.
  if (kept != nullptr) {
    for (const KeptName& keptName : *kept) {
      const DosEntry* found = findHostName(keptName.hostName);
      if (found != nullptr && keptName.dosName.size() <= sizeof found->dosName) {
        keepName(static_cast<std::uint32_t>(found - entries_.data()), keptName.dosName);
      } else {
        taken.reserve(keptName.dosName);
      }
    }
  }
  // The names that entries of the view before had handed out come next;
  // both views are in host-name order, so one walk finds them.
  if (previous != nullptr && previous->keepsAny()) {
    const std::vector<DosEntry>& before = previous->entries();
    auto old = before.begin();
    for (std::uint32_t i = 0; i < entries_.size() && old != before.end(); ++i) {
      std::string_view host = hostName(entries_[i]);
      while (old != before.end() && previous->hostName(*old) < host) ++old;
      if (old == before.end() || previous->hostName(*old) != host || !old->kept || named[i]) continue;
      keepName(i, old->dos());
    }
  }
  // Valid names claim their upper-case form next, in host-name order; one
  // whose claim fails gets an alias.
  for (std::uint32_t i = 0; i < entries_.size(); ++i) {
    if (named[i] || !pending[i].valid) continue;
    DosEntry& entry = entries_[i];
    entry.dosNameLength = entry.hostNameLength;
    named[i] = taken.take(i);
    if (!named[i]) {
      entry.dosNameLength = 0;
      storeParts(aliasPartsOf(hostName(entry)), entry.dosName);
    }
  }
  // A taken alias stays taken; so each group of aliases resumes where its
  // last alias was found, and a run of thousands of like names never tries
  // a number twice.
  NextNumbers nextNumber;
  for (std::uint32_t i = 0; i < entries_.size(); ++i) {
    if (named[i]) continue;
    DosEntry& entry = entries_[i];
    const AliasParts parts = storedParts(entry.dosName);
    unsigned smallest = 1;  // the smallest number of `digits` digits
    for (std::size_t digits = 1; digits <= kMaxAliasDigits && !named[i]; ++digits, smallest *= 10) {
      unsigned& number = nextNumber.of(groupOf(parts, digits), smallest);
      for (; number < smallest * 10; ++number) {
        entry.dosNameLength = formAlias(entry.dosName, parts, number, digits);
        if (!taken.contains(entry.dos())) {
          named[i] = taken.take(i);
          ++number;
          break;
        }
        entry.dosNameLength = 0;
      }
    }
  }
  if (stats != nullptr) {
    // By the places the entries had as read.
    const std::vector<StatReader::Stat>& read = stats->finish();
    for (std::uint32_t k = 0; k < entries_.size(); ++k) {
      if (entries_[k].needsStat()) stats->applyTo(entries_[k], read[pending[k].index]);
    }
  }
  std::erase_if(entries_, [](const DosEntry& entry) { return entry.dosNameLength == 0; });
}

const DosEntry* DosDirectory::findDosName(std::string_view name) const {
  for (const DosEntry& entry : entries_) {
    if (equalsIgnoringCase(entry.dos(), name)) return &entry;
  }
  return nullptr;
}

const DosEntry* DosDirectory::findHostName(std::string_view name) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), name,
                             [this](const DosEntry& entry, std::string_view n) { return hostName(entry) < n; });
  return it != entries_.end() && hostName(*it) == name ? &*it : nullptr;
}

const DosEntry* DosDirectory::findHostNameAnyCase(std::string_view name) const {
  for (const DosEntry& entry : entries_) {
    if (equalsIgnoringCase(hostName(entry), name)) return &entry;
  }
  return nullptr;
}

void DosDirectory::keep(const DosEntry& entry) const {
  entry.kept = true;
  keepsAny_ = true;
}

void DosDirectory::startStats() const {
  if (statsListing_ == currentListing()) return;
  statsListing_ = currentListing();
  for (const DosEntry& entry : entries_) entry.statted = false;
}

std::vector<std::string> dosNamesOf(const std::vector<std::string>& sortedHostNames) {
  std::unique_ptr<DosDirectory> view = DosDirectory::ofNames(sortedHostNames);
  std::vector<std::string> names(sortedHostNames.size());
  // The view drops a name whose aliases have run out; the others keep their
  // order.
  std::size_t at = 0;
  for (const DosEntry& entry : view->entries()) {
    while (sortedHostNames[at] != view->hostName(entry)) ++at;
    names[at++] = entry.dos();
  }
  return names;
}

}  // namespace dos
