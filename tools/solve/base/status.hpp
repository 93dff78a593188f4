// The program's one error shape and its exit statuses. --help and the README's
// table of statuses are written from kExits, so the three cannot drift.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace moddet::solve {

enum class Exit : int {
  Ok = 0,
  Disagree = 1,     // the certificate or the self-check disagrees
  BadInput = 2,     // bad input or usage
  WriteFailed = 3,  // the output could not be written
  Checkpoint = 4,   // the checkpoint could not be read or written
  OutOfMemory = 5,  // memory ran out; the checkpoint keeps what was done
  Link = 6,         // moddet-mpi: a call between ranks failed
  Interrupt = 130,  // SIGINT
  Terminate = 143,  // SIGTERM
};

struct ExitDoc {
  Exit code;
  const char *meaning;
};

inline constexpr ExitDoc kExits[] = {
    {Exit::Ok, "success"},
    {Exit::Disagree, "the certificate or the self-check disagrees (a library bug, or a sparse support that missed a term)"},
    {Exit::BadInput, "bad input or usage: one message on stderr"},
    {Exit::WriteFailed, "the output could not be written (a full disk, a closed pipe with SIGPIPE ignored)"},
    {Exit::Checkpoint, "the checkpoint file could not be read or written (an I/O error)"},
    {Exit::OutOfMemory, "memory ran out (the checkpoint keeps what was done)"},
    {Exit::Link, "moddet-mpi: a message between ranks failed, or a rank was lost (the checkpoint keeps what was done)"},
    {Exit::Interrupt, "interrupted by SIGINT (the checkpoint keeps what was done)"},
    {Exit::Terminate, "interrupted by SIGTERM (the checkpoint keeps what was done)"},
};

constexpr int status(Exit e) { return static_cast<int>(e); }

// A value, or the message and exit status that say why there is none.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit on purpose
  static Result fail(std::string msg, Exit code = Exit::BadInput) { return Result(std::move(msg), code); }

  explicit operator bool() const { return value_.has_value(); }
  T &operator*() { return *value_; }
  const T &operator*() const { return *value_; }
  T *operator->() { return &*value_; }
  const T *operator->() const { return &*value_; }
  const std::string &error() const { return error_; }
  Exit code() const { return code_; }

 private:
  Result(std::string msg, Exit code) : error_(std::move(msg)), code_(code) {}
  std::optional<T> value_;
  std::string error_;
  Exit code_ = Exit::Ok;
};

}  // namespace moddet::solve
