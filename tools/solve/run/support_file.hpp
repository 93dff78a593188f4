// The support a sparse run discovered, in a file beside its checkpoint
// (CHECKPOINT.support), so that a resume repeats no discovery. A file of
// another run, a damaged one or none at all is simply not used.
//
// Layout (little-endian 64-bit words): "moddetSP", version, key (2 words),
// variables k, terms t, t * k exponents, checksum of every word before it.
#pragma once

#include <string>

#include "solve/run/job.hpp"

namespace moddet::solve {

class SupportFile final : public SupportStore {
 public:
  explicit SupportFile(std::string path) : path_(std::move(path)) {}
  std::optional<Support> load(RunHash key) override;
  // Written whole to a temporary file, then renamed over path: a crash leaves
  // the old file or the new one. A failed write is dropped (a resume then
  // discovers again, to the same support).
  void save(RunHash key, const Support &support) override;
  const std::string &path() const { return path_; }
  bool loaded() const { return loaded_; }

 private:
  std::string path_;
  bool loaded_ = false;
};

}  // namespace moddet::solve
