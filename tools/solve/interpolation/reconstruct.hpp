// From values to the result: interpolation of one prime's values into
// coefficients modulo that prime, then Chinese remaindering across primes.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <span>
#include <vector>

#include "solve/run/job.hpp"
#include "solve/base/parallel.hpp"

namespace moddet::solve {

// The coefficients modulo plan.primes[prime_index] from that prime's values
// (plan.prime_values() of them, output o of evaluation k at k * outputs + o):
// output o's coefficient at index k of the scheme at o * evaluations() + k.
// Outputs, or the lower set's rows and columns, run as pieces on par (on this
// thread when null); the result is the same either way.
std::vector<u64> interpolate(const Job &job, int prime_index, std::span<const u64> values,
                             Parallel *par = nullptr);

// Incremental, exact Chinese remaindering of n residues at a time, in blocks
// of consecutive coefficients that fold independently: advance() takes each
// prime once, in order, then each block folds it at its own pace, so threads
// may fold different blocks at once (one block by one thread at a time). The
// values depend only on the primes each block has folded, not on who folded them.
class Crt {
 public:
  // Blocks of block_size coefficients (the last one shorter); 0 chooses a
  // size that makes enough blocks for many threads without costing one.
  explicit Crt(std::size_t n, std::size_t block_size = 0);
  ~Crt();

  std::size_t blocks() const { return count_.size(); }
  // Takes the next prime, coprime to every prime before: the product of the
  // primes and its inverse modulo p, shared by the blocks. One thread at a
  // time, but beside any fold_block().
  void advance(u64 p);
  // Folds into block b its residues (residues holds all n; the block reads
  // its own) modulo its next prime p, one advance() has taken. Returns whether
  // any of the block's values in the symmetric range changed. Safe on several
  // threads for distinct blocks.
  bool fold_block(std::size_t b, u64 p, std::span<const u64> residues);
  // advance(p), then every block; blocks run as pieces on par (on this thread
  // when null). Returns whether any coefficient's value in the symmetric range
  // changed.
  bool fold(u64 p, std::span<const u64> residues, Parallel *par = nullptr);

  // The product of the primes advance() has taken.
  const mpz_class &modulus() const { return modulus_; }
  // The coefficients in the symmetric range (-M/2, M/2] of the modulus M;
  // requires every block to have folded every prime taken.
  std::vector<mpz_class> lift() const;
  // The same for M the product of the primes first, the first primes every
  // block has folded (a block that folded more is taken back to them).
  std::vector<mpz_class> lift(std::span<const u64> first) const;

 private:
  struct Step;
  std::vector<mpz_class> value_;     // in [0, M) of the block's own primes
  std::vector<std::size_t> starts_;  // block b: [starts_[b], starts_[b + 1])
  std::vector<std::atomic<std::size_t>> count_;  // primes each block has folded
  std::vector<const Step *> at_;     // the last step each block took
  mpz_class modulus_ = 1;
  std::unique_ptr<Step> root_;       // before the first prime
  Step *last_;                       // the newest step, or root_
  std::deque<Step> steps_;           // from index first_ on
  std::size_t first_ = 0;
};

}  // namespace moddet::solve
