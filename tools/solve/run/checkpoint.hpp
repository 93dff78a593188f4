// The checkpoint: a file that records finished units so that a run stopped by
// a signal, a crash or a power cut resumes where it was. The header names the
// run (a hash of the problem, the settings and the plan's units), so another
// run's file is refused and left untouched. Each record carries a checksum; a
// record that fails it, or a truncated tail, is dropped and recomputed.
//
// Layout (little-endian 64-bit words):
//   header: "moddetCP", format version, run hash (2 words), unit count, header checksum
//   record: marker, unit id, count, count values, checksum
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "solve/base/hash.hpp"
#include "solve/run/schedule.hpp"

namespace moddet::solve {

// The runs' version (run/job.hpp): a file of another holds other units.
inline constexpr u64 kCheckpointVersion = kRunVersion;

class FileCheckpoint final : public UnitStore {
 public:
  // Opens path, creating it when missing or empty; takes an exclusive lock for
  // the run. A file of another run, of another format version or not a
  // checkpoint at all is left as it was: Exit::BadInput; an I/O error:
  // Exit::Checkpoint. job outlives the checkpoint.
  static Result<std::unique_ptr<FileCheckpoint>> open(const std::string &path, const Job &job);
  ~FileCheckpoint() override;  // flushes, unlocks, closes

  bool load(const Unit &u, std::span<u64> values) override;
  bool may_hold(const Unit &u) const override;
  // Appends the record at once (it survives the process being killed); it is
  // on stable storage after the next sync, which the caller's own thread runs
  // (sync_if_due, flush), never save. Requires u to be a unit of the plan,
  // values its u.count values. Thread-safe.
  void save(const Unit &u, std::span<const u64> values) override;

  // Syncs when at least interval has passed since the last sync (cheap otherwise).
  void sync_if_due(std::chrono::milliseconds interval = std::chrono::milliseconds(1000));
  // Everything saved so far to stable storage now.
  void flush() override;
  std::string kept() const override;
  // What opening found and dropped (damage).
  const std::vector<std::string> &notes() const { return notes_; }
  // The file was empty (made by hand, or a crash before its header): a new
  // record was started. News, not a warning: -q leaves it out.
  bool started_empty() const { return started_empty_; }

  // The first I/O error since open; later saves do nothing after one.
  std::optional<std::string> error() const;
  const std::string &path() const { return path_; }
  i64 units_on_record() const;  // distinct units, found on open or saved since
  i64 evals_loaded() const { return evals_loaded_.load(); }

 private:
  using Clock = std::chrono::steady_clock;
  FileCheckpoint(std::string path, int fd, const Plan &plan, RunHash id);
  enum class Read { Valid, Invalid, IoError };
  Read read_record(u64 pos, u64 size, const Unit *want, std::span<u64> values, i64 *id) const;
  Result<bool> scan(u64 size);
  void sync_now();

  std::string path_;
  int fd_;
  const Plan &plan_;
  RunHash id_;
  void note_record(i64 unit, u64 pos);  // with mutex_ held, or before any sharing

  mutable std::mutex mutex_;  // offsets_, recorded_, end_, error_, last_sync_
  // By unit id: its record's offset, 0 when none (no record starts inside the header).
  std::vector<u64> offsets_;
  i64 recorded_ = 0;
  u64 end_ = 0;  // where the next record goes
  std::optional<std::string> error_;
  Clock::time_point last_sync_;
  bool dirty_ = false;
  std::mutex sync_mutex_;  // one sync at a time, outside mutex_
  std::atomic<i64> evals_loaded_{0};
  std::vector<std::string> notes_;
  bool started_empty_ = false;
};

}  // namespace moddet::solve
