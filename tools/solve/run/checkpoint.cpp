/*
 * Stores finished units in a file and hands them back to a later run of the same job. open locks
 * the file and checks its header, then scan indexes the valid records and cuts a damaged tail.
 * From then on save reserves a range under mutex_ and writes it outside the lock, load reads
 * through the index and verifies again, and the sync methods make written records durable. The
 * first I/O error stays in error_ and turns later saves and syncs into no-ops. Where both mutexes
 * are held, sync_mutex_ is taken before mutex_.
 */
#include "solve/run/checkpoint.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

namespace moddet::solve {

namespace {

static_assert(std::endian::native == std::endian::little, "the file format is little-endian words");

constexpr char kMagic[8] = {'m', 'o', 'd', 'd', 'e', 't', 'C', 'P'};
constexpr u64 kHeaderWords = 6;
constexpr u64 kHeaderBytes = kHeaderWords * 8;
constexpr u64 kRecordMarker = 0xd5c3a1e9'7b4f2d61u;  // starts every record; resync point
constexpr u64 kRecordOverhead = 4 * 8;               // marker, id, count, checksum

// Seeding with the run's hash makes a record from another run fail the check. read_record
// recomputes this sum piece by piece, so the order unit, count, values has to stay the same in
// both.
u64 record_checksum(RunHash id, i64 unit, std::span<const u64> values) {
  Hasher h(id.lo);
  h.add(static_cast<u64>(unit));
  h.add(values.size());
  h.add(values);
  return h.word();
}

// Covers every header word but the last, which holds the sum. The seed is a constant rather than
// the run's hash, so open can tell a damaged header from the intact header of another run.
u64 header_checksum(const u64 *words) {
  Hasher h(kRecordMarker);
  h.add(std::span<const u64>(words, kHeaderWords - 1));
  return h.word();
}

std::vector<u64> header_words(RunHash id, const Plan &plan) {
  std::vector<u64> w(kHeaderWords);
  std::memcpy(&w[0], kMagic, 8);
  w[1] = kCheckpointVersion;
  w[2] = id.lo;
  w[3] = id.hi;
  w[4] = static_cast<u64>(plan.unit_count());
  // Comes last, because the sum covers the words set above.
  w[5] = header_checksum(w.data());
  return w;
}

// Bytes read (fewer only at the end of the file), or -1 with errno set.
long read_at(int fd, void *buf, u64 n, u64 off) {
  auto *p = static_cast<unsigned char *>(buf);
  u64 done = 0;
  while (done < n) {
    // pread leaves the descriptor's shared position alone, so several threads can read and write
    // at once. It may return less than asked, so the loop continues from done.
    const ssize_t r = ::pread(fd, p + done, n - done, static_cast<off_t>(off + done));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    done += static_cast<u64>(r);
  }
  return static_cast<long>(done);
}

bool write_at(int fd, const void *buf, u64 n, u64 off) {
  const auto *p = static_cast<const unsigned char *>(buf);
  u64 done = 0;
  while (done < n) {
    const ssize_t r = ::pwrite(fd, p + done, n - done, static_cast<off_t>(off + done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      // A write of zero bytes sets no errno; this gives the caller an error to report.
      if (r == 0) errno = EIO;
      return false;
    }
    done += static_cast<u64>(r);
  }
  return true;
}

std::string describe(const std::string &path, const std::string &what, int err) {
  return "checkpoint " + path + ": " + what + ": " + std::strerror(err);
}

// Writes a fresh file beside path and links it into place, so that path never
// holds half a header. Returns 0 or an errno; EEXIST when path appeared meanwhile.
int create_file(const std::string &path, const std::vector<u64> &header) {
  // The process id keeps two starting runs from writing the same temporary file. It sits in the
  // target's directory because a hard link cannot cross filesystems.
  const std::string tmp = path + ".new." + std::to_string(::getpid());
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  int err = 0;
  // Synced before the file gets its final name, so that after a power cut the name does not lead
  // to a header that never reached the disk.
  if (!write_at(fd, header.data(), kHeaderBytes, 0) || ::fsync(fd) != 0) err = errno;
  ::close(fd);
  // link fails with EEXIST where rename would replace the file, so a checkpoint created by another
  // run in the meantime survives.
  if (err == 0 && ::link(tmp.c_str(), path.c_str()) != 0) {
    err = errno;
    // Filesystems without hard links: rename, which only a racing creator could notice.
    if (err != EEXIST && ::rename(tmp.c_str(), path.c_str()) == 0) err = 0;
  }
  ::unlink(tmp.c_str());
  if (err != 0) return err;
  const std::size_t slash = path.rfind('/');
  // The directory to sync: "a" gives ".", "/a" gives "/", "x/a" gives "x".
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);  // the new name durable too; some filesystems refuse, which is harmless
    ::close(dfd);
  }
  return 0;
}

using Opened = Result<std::unique_ptr<FileCheckpoint>>;

Opened failed(Exit code, std::string msg) { return Opened::fail(std::move(msg), code); }

}  // namespace


FileCheckpoint::FileCheckpoint(std::string path, int fd, const Plan &plan, RunHash id)
    : path_(std::move(path)),
      fd_(fd),
      plan_(plan),
      id_(id),
      offsets_(static_cast<std::size_t>(plan.unit_count()), 0),
      last_sync_(Clock::now()) {}

// Counts a unit once however many records it has. A unit found at offset 48 and again at 200 adds
// one to recorded_ and ends with offset 200.
void FileCheckpoint::note_record(i64 unit, u64 pos) {
  u64 &at = offsets_[static_cast<std::size_t>(unit)];
  if (at == 0) ++recorded_;
  at = pos;
}

FileCheckpoint::~FileCheckpoint() {
  flush();
  ::close(fd_);  // releases the lock
}

Opened FileCheckpoint::open(const std::string &path, const Job &job) {
  const Plan &plan = job.plan;
  const RunHash id = run_hash(job);
  const std::vector<u64> header = header_words(id, plan);
  // One rule for what is not a file to record in: refused, never opened.
  struct stat named {};
  // stat follows links, so an existing target has to be a regular file. ENOENT while lstat
  // succeeds means a link that leads nowhere. A path that is simply absent passes and is created
  // below.
  if (::stat(path.c_str(), &named) == 0 ? !S_ISREG(named.st_mode)
                                        : errno == ENOENT && ::lstat(path.c_str(), &named) == 0)
    return failed(Exit::BadInput, "checkpoint " + path +
                                      " is not a regular file (a directory, a FIFO, a device or a dangling "
                                      "symbolic link); left untouched");
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    const int err = create_file(path, header);
    // EEXIST means another process created the file first; that one is opened and checked like any
    // other.
    if (err != 0 && err != EEXIST) return failed(Exit::Checkpoint, describe(path, "cannot create", err));
    fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  }
  if (fd < 0) return failed(Exit::Checkpoint, describe(path, "cannot open for reading and writing", errno));
  // From here the store owns fd, so each failing return below closes it and drops the lock through
  // the destructor.
  std::unique_ptr<FileCheckpoint> store(new FileCheckpoint(path, fd, plan, id));
  struct stat st {};
  if (::fstat(fd, &st) != 0) return failed(Exit::Checkpoint, describe(path, "cannot read its size", errno));
  // Tested again on the descriptor, since the path may have come to name something else between
  // stat and open.
  if (!S_ISREG(st.st_mode)) return failed(Exit::BadInput, "checkpoint " + path + " is not a regular file");
  // Does not wait: a second run on the same file gets a message instead of hanging until the first
  // ends.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK)
      return failed(Exit::BadInput, "checkpoint " + path + " is in use by another moddet run");
    return failed(Exit::Checkpoint, describe(path, "cannot lock", errno));
  }
  // The size is read again under the lock, as another run may have appended or truncated before
  // the lock was obtained.
  if (::fstat(fd, &st) != 0) return failed(Exit::Checkpoint, describe(path, "cannot read its size", errno));
  const u64 size = static_cast<u64>(st.st_size);
  if (size == 0) {
    // Made by hand or by a crash before the first header: start it afresh.
    if (!write_at(fd, header.data(), kHeaderBytes, 0) || ::fsync(fd) != 0)
      return failed(Exit::Checkpoint, describe(path, "cannot write the header", errno));
    store->started_empty_ = true;
    store->end_ = kHeaderBytes;
    return store;
  }
  u64 got[kHeaderWords] = {};
  const long n = read_at(fd, got, kHeaderBytes, 0);
  if (n < 0) return failed(Exit::Checkpoint, describe(path, "cannot read the header", errno));
  if (static_cast<u64>(n) < 8 || std::memcmp(got, kMagic, 8) != 0)
    return failed(Exit::BadInput, "checkpoint " + path +
                                      " is not a moddet checkpoint; left untouched (remove it or choose "
                                      "another file)");
  // The version first: another version may lay its header out differently.
  if (static_cast<u64>(n) >= 16 && got[1] != kCheckpointVersion)
    return failed(Exit::BadInput, "checkpoint " + path + " has format version " + std::to_string(got[1]) +
                                      " and this program reads version " +
                                      std::to_string(kCheckpointVersion) +
                                      "; left untouched (remove it or choose another file)");
  // A file of 8 to 15 bytes has the magic but no complete version word; it skips the version test
  // and is refused here.
  if (static_cast<u64>(n) < kHeaderBytes || header_checksum(got) != got[5])
    return failed(Exit::BadInput, "checkpoint " + path +
                                      " has a damaged header; left untouched (remove it "
                                      "to start again)");
  // Magic, version and checksum have passed, so a difference now lies in the run hash or the unit
  // count.
  if (!std::equal(got, got + kHeaderWords, header.begin()))
    return failed(Exit::BadInput, "checkpoint " + path +
                                      " records another problem or other options; left untouched (remove it "
                                      "or choose another file)");
  if (Result<bool> scanned = store->scan(size); !scanned)
    return Opened::fail(scanned.error(), scanned.code());
  return store;
}

// Whether a valid record of unit want (any unit when null) starts at pos in a
// file of size bytes; its values go to values when that is not empty.
FileCheckpoint::Read FileCheckpoint::read_record(u64 pos, u64 size, const Unit *want, std::span<u64> values,
                                                 i64 *id) const {
  u64 head[3];
  if (pos + sizeof head > size) return Read::Invalid;
  if (read_at(fd_, head, sizeof head, pos) != sizeof head) return Read::IoError;
  const i64 unit = static_cast<i64>(head[1]);
  // The unit number comes from disk, so its range is checked before plan_.unit uses it.
  if (head[0] != kRecordMarker || unit < 0 || unit >= plan_.unit_count()) return Read::Invalid;
  if (want && want->id != unit) return Read::Invalid;
  const Unit u = plan_.unit(unit);
  const u64 count = static_cast<u64>(plan_.values(u));
  // The stored count has to equal the plan's before it sizes anything, so a damaged count cannot
  // cause a huge allocation or read. A record of 10 values takes 32 + 80 = 112 bytes.
  if (head[2] != count || pos + kRecordOverhead + 8 * count > size) return Read::Invalid;
  const u64 p = plan_.primes[static_cast<std::size_t>(u.prime_index)];
  Hasher h(id_.lo);
  h.add(static_cast<u64>(unit));
  h.add(count);
  std::vector<u64> chunk;
  if (values.empty()) chunk.resize(std::min<u64>(count, 8192));
  for (u64 k = 0; k < count;) {
    // Without a destination the values are only checked, in chunks: 20000 values go as 8192, 8192
    // and 3616. With one, a single pass fills values, which must hold count entries.
    const u64 take = values.empty() ? std::min<u64>(count - k, chunk.size()) : count;
    u64 *dst = values.empty() ? chunk.data() : values.data();
    if (read_at(fd_, dst, 8 * take, pos + 24 + 8 * k) != static_cast<long>(8 * take)) return Read::IoError;
    for (u64 q = 0; q < take; ++q) {
      // Residues have to be below the unit's prime. By now values may be partly overwritten, so a
      // caller must not use it unless the result is Valid.
      if (dst[q] >= p) return Read::Invalid;
      h.add(dst[q]);
    }
    k += take;
  }
  u64 sum = 0;
  if (read_at(fd_, &sum, 8, pos + 24 + 8 * count) != 8) return Read::IoError;
  if (sum != h.word()) return Read::Invalid;
  if (id) *id = unit;
  return Read::Valid;
}

Result<bool> FileCheckpoint::scan(u64 size) {
  const auto io_error = [&] {
    return Result<bool>::fail(describe(path_, "cannot read the records", errno), Exit::Checkpoint);
  };
  // pos is where the next record is tried and good_end is where the last valid one ended. Their
  // gap at the end of the loop is the tail to drop.
  u64 pos = kHeaderBytes, good_end = kHeaderBytes;
  i64 skipped = 0;
  std::vector<unsigned char> window;
  while (pos < size) {
    i64 unit = -1;
    const Read got = read_record(pos, size, nullptr, {}, &unit);
    if (got == Read::IoError) return io_error();
    if (got == Read::Valid) {
      note_record(unit, pos);  // a later copy of the same unit is as good
      pos += kRecordOverhead + 8 * static_cast<u64>(plan_.values(plan_.unit(unit)));
      good_end = pos;
      continue;
    }
    // Damaged here: find the next marker that starts a valid record.
    bool found = false;
    window.resize(1 << 16);
    // Searches from every byte offset, not just word boundaries, because damage may have shifted
    // what follows.
    for (u64 q = pos + 1; !found && q + 8 <= size;) {
      const long n = read_at(fd_, window.data(), window.size(), q);
      if (n < 0) return io_error();
      if (n < 8) break;
      for (long k = 0; k + 8 <= n && !found; ++k) {
        // The marker's bytes can also occur by chance inside a record, so a match counts only if a
        // whole valid record starts there.
        if (std::memcmp(window.data() + k, &kRecordMarker, 8) != 0) continue;
        const u64 at = q + static_cast<u64>(k);
        const Read there = read_record(at, size, nullptr, {}, nullptr);
        if (there == Read::IoError) return io_error();
        if (there == Read::Valid) {
          found = true;
          pos = at;
        }
      }
      // Steps back 7 bytes so that a marker split between two windows is seen. A full window of
      // 65536 tests starts 0 to 65528, and the next one begins at 65529.
      q += static_cast<u64>(n) - 7;
    }
    if (!found) break;
    // Reached only when a valid record follows the damage; a tail without one is reported below in
    // bytes.
    ++skipped;
  }
  if (skipped > 0)
    notes_.push_back("checkpoint " + path_ + ": " + std::to_string(skipped) + " damaged record" +
                     (skipped == 1 ? "" : "s") +
                     " skipped; units not on record elsewhere in it will be recomputed");
  // Cutting the tail lets the next save append directly after the last valid record. Damage
  // between valid records stays in the file and is stepped over at each open.
  if (good_end < size) {
    notes_.push_back("checkpoint " + path_ + ": a truncated or damaged tail of " +
                     std::to_string(size - good_end) + (size - good_end == 1 ? " byte" : " bytes") +
                     " dropped; those units will be recomputed");
    if (::ftruncate(fd_, static_cast<off_t>(good_end)) != 0 || ::fsync(fd_) != 0)
      return Result<bool>::fail(describe(path_, "cannot drop the damaged tail", errno), Exit::Checkpoint);
  }
  end_ = good_end;
  return true;
}

// Looks only at the index, so load can still return false when the record no longer verifies.
bool FileCheckpoint::may_hold(const Unit &u) const {
  std::lock_guard lock(mutex_);
  return u.id >= 0 && u.id < static_cast<i64>(offsets_.size()) &&
         offsets_[static_cast<std::size_t>(u.id)] != 0;
}

bool FileCheckpoint::load(const Unit &u, std::span<u64> values) {
  u64 pos = 0, end = 0;
  {
    // Only the position and end are copied under the lock; the read itself runs outside it and
    // does not hold up savers.
    std::lock_guard lock(mutex_);
    if (u.id < 0 || u.id >= static_cast<i64>(offsets_.size())) return false;
    pos = offsets_[static_cast<std::size_t>(u.id)];
    if (pos == 0) return false;
    end = end_;
  }
  // read_record writes the plan's full count into values without checking its size, and takes an
  // empty span as a request to check only.
  if (values.size() != static_cast<std::size_t>(plan_.values(u)) || u.count == 0) return false;
  // Read and checked again: the file may have changed since the scan.
  const Read got = read_record(pos, end, &u, values, nullptr);
  if (got == Read::IoError) {
    // Saved first, because taking the lock or building the message may change errno.
    const int err = errno;
    std::lock_guard lock(mutex_);
    if (!error_) error_ = describe(path_, "cannot read a record", err);
  }
  if (got != Read::Valid) return false;
  evals_loaded_ += u.count;
  return true;
}

void FileCheckpoint::save(const Unit &u, std::span<const u64> values) {
  std::vector<u64> rec;
  rec.reserve(values.size() + 4);
  rec.push_back(kRecordMarker);
  rec.push_back(static_cast<u64>(u.id));
  rec.push_back(values.size());
  rec.insert(rec.end(), values.begin(), values.end());
  rec.push_back(record_checksum(id_, u.id, values));
  // 100 values make 104 words, so 832 bytes.
  const u64 bytes = 8 * rec.size();
  u64 pos = 0;
  {
    std::lock_guard lock(mutex_);
    if (error_) return;
    pos = end_;  // this record's place: the writes of several threads go side by side
    // Not taken back if the write fails, since another thread may already have reserved the range
    // behind it. A later scan skips the gap.
    end_ += bytes;
  }
  const bool written = write_at(fd_, rec.data(), bytes, pos);
  const int err = errno;
  std::lock_guard lock(mutex_);
  if (!written) {
    if (!error_) error_ = describe(path_, "cannot write", err);
    return;
  }
  // Indexed only after the whole write succeeded, so load is not sent to a record still being
  // written.
  note_record(u.id, pos);
  dirty_ = true;
}

void FileCheckpoint::sync_if_due(std::chrono::milliseconds interval) {
  {
    std::lock_guard lock(mutex_);
    // mutex_ is released before sync_mutex_ is tried, which keeps the lock order and avoids a
    // deadlock with sync_now.
    if (!dirty_ || error_ || Clock::now() - last_sync_ < interval) return;
  }
  std::unique_lock one(sync_mutex_, std::try_to_lock);
  if (one.owns_lock()) sync_now();  // else another thread is syncing already
}

// Waits for a running sync instead of skipping, as that one may have started before the newest
// records were written.
void FileCheckpoint::flush() {
  std::lock_guard one(sync_mutex_);
  sync_now();
}

// The caller holds sync_mutex_. mutex_ is not held during the disk sync, so other threads can go
// on saving.
void FileCheckpoint::sync_now() {
  {
    std::lock_guard lock(mutex_);
    if (!dirty_ || error_) return;
    // Cleared before the sync: clearing it afterwards would lose the mark of a record written
    // meanwhile, and that record might stay unsynced.
    dirty_ = false;
    last_sync_ = Clock::now();
  }
  // Records written after this point set dirty_ again and wait for the next sync.
  if (::fdatasync(fd_) != 0) {
    const int err = errno;
    std::lock_guard lock(mutex_);
    if (!error_) error_ = describe(path_, "cannot sync to disk", err);
  }
}

// Returns a copy, since another thread may set error_ once the lock is released.
std::optional<std::string> FileCheckpoint::error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

std::string FileCheckpoint::kept() const {
  return std::to_string(units_on_record()) + " of " + std::to_string(plan_.unit_count()) +
         " units are saved in " + path_ + "; run the same command again to resume";
}

i64 FileCheckpoint::units_on_record() const {
  std::lock_guard lock(mutex_);
  return recorded_;
}

}  // namespace moddet::solve
