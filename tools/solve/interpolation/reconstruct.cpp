#include "solve/interpolation/reconstruct.hpp"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <atomic>

#include "moddet.h"
#include "solve/base/bounds.hpp"

namespace moddet::solve {

std::vector<u64> interpolate(const Job &job, int prime_index, std::span<const u64> values, Parallel *par) {
  const Plan &plan = job.plan;
  const u64 p = plan.primes[static_cast<std::size_t>(prime_index)];
  std::vector<u64> c(values.begin(), values.end());
  const Scheme &scheme = *plan.scheme;
  if (scheme.dimension() == 0) return c;
  const std::size_t n = static_cast<std::size_t>(plan.evaluations()), outputs = static_cast<std::size_t>(plan.outputs);
  if (outputs == 1) {
    scheme.reconstruct(p, c, par);
    return c;
  }
  // Output by output from the interleaved values, each on one thread.
  for_ranges(par, static_cast<i64>(outputs), [&](i64 o0, i64 o1) {
    for (std::size_t o = static_cast<std::size_t>(o0); o < static_cast<std::size_t>(o1); ++o) {
      std::span<u64> one(c.data() + o * n, n);
      for (std::size_t k = 0; k < n; ++k) one[k] = values[k * outputs + o];
      scheme.reconstruct(p, one, nullptr);
    }
  });
  return c;
}

// Prime k's data, shared by every block: the product M of the primes before
// it, 1/M mod p, and the halves of M and M p (the lifts' thresholds). Steps
// form a list that advance() extends and the blocks walk without a lock.
struct Crt::Step {
  u64 p = 0, inv = 0;
  mpz_class m, half_before, half_after;
  std::atomic<const Step *> next{nullptr};
};

namespace {

// Many blocks for threads to share, but not below a few coefficients.
constexpr std::size_t kMinBlock = 8, kMaxBlocks = 256;

}  // namespace

Crt::Crt(std::size_t n, std::size_t block_size) : value_(n), root_(std::make_unique<Step>()) {
  if (block_size == 0) block_size = std::max(kMinBlock, (n + kMaxBlocks - 1) / kMaxBlocks);
  starts_.push_back(0);
  for (std::size_t k = block_size; k < n; k += block_size) starts_.push_back(k);
  starts_.push_back(n);
  count_ = std::vector<std::atomic<std::size_t>>(starts_.size() - 1);
  at_.assign(count_.size(), root_.get());
  last_ = root_.get();
}

Crt::~Crt() = default;

// A block at count c still reads step c - 1 (for its next), so steps below
// the slowest block's count less one go.
void Crt::advance(u64 p) {
  std::size_t slowest = count_[0].load(std::memory_order_acquire);
  for (const auto &c : count_) slowest = std::min(slowest, c.load(std::memory_order_acquire));
  for (; first_ + 1 < slowest; ++first_) steps_.pop_front();
  Step &t = steps_.emplace_back();
  t.p = p;
  t.inv = inv_mod(mpz_fdiv_ui(modulus_.get_mpz_t(), p), p);
  t.m = modulus_;
  t.half_before = modulus_ / 2;
  mpz_mul_ui(modulus_.get_mpz_t(), modulus_.get_mpz_t(), p);
  t.half_after = modulus_ / 2;
  last_->next.store(&t, std::memory_order_release);
  last_ = &t;
}

// x' = x + M * ((r - x) / M mod p) is the residue modulo M p that is x modulo M
// and r modulo p.
bool Crt::fold_block(std::size_t b, u64 p, std::span<const u64> residues) {
  const Step &s = *at_[b]->next.load(std::memory_order_acquire);
  assert(s.p == p);
  (void)p;
  bool moved = false;
  for (std::size_t k = starts_[b]; k < starts_[b + 1]; ++k) {
    mpz_class &x = value_[k];
    const u64 x_mod_p = mpz_fdiv_ui(x.get_mpz_t(), s.p);
    const u64 d = sub_mod(residues[k], x_mod_p, s.p);
    const u64 t = mul_mod(d, s.inv, s.p);
    // The lifted value is the same when both lifts are non-negative and x did
    // not move, or both are negative and x moved by exactly M p - M.
    const bool was_negative = x > s.half_before;
    // Room to grow by doubling: GMP would grow x a word at a time, each
    // realloc under the lock of the allocator's arena that x came from.
    const int need = std::abs(s.m.get_mpz_t()->_mp_size) + 2;
    if (t != 0 && x.get_mpz_t()->_mp_alloc < need) mpz_realloc2(x.get_mpz_t(), 2 * 64 * static_cast<mp_bitcnt_t>(need));
    if (t != 0) mpz_addmul_ui(x.get_mpz_t(), s.m.get_mpz_t(), t);
    const bool is_negative = x > s.half_after;
    if (was_negative != is_negative || (!is_negative && t != 0) || (is_negative && t != s.p - 1)) moved = true;
  }
  at_[b] = &s;
  count_[b].fetch_add(1, std::memory_order_release);
  return moved;
}

bool Crt::fold(u64 p, std::span<const u64> residues, Parallel *par) {
  advance(p);
  std::atomic<bool> changed{false};
  for_ranges(par, static_cast<i64>(blocks()), [&](i64 b0, i64 b1) {
    for (std::size_t b = static_cast<std::size_t>(b0); b < static_cast<std::size_t>(b1); ++b)
      if (fold_block(b, p, residues)) changed = true;
  });
  return changed;
}

std::vector<mpz_class> Crt::lift() const {
  const mpz_class half = modulus_ / 2;
  std::vector<mpz_class> out(value_.size());
  for (std::size_t k = 0; k < value_.size(); ++k)
    out[k] = value_[k] > half ? mpz_class(value_[k] - modulus_) : value_[k];
  return out;
}

std::vector<mpz_class> Crt::lift(std::span<const u64> first) const {
  const mpz_class m = product(first), half = m / 2;
  std::vector<mpz_class> out(value_.size());
  for (std::size_t b = 0; b < blocks(); ++b)
    for (std::size_t k = starts_[b]; k < starts_[b + 1]; ++k) {
      mpz_class &x = out[k];
      if (count_[b].load() > first.size())
        mpz_mod(x.get_mpz_t(), value_[k].get_mpz_t(), m.get_mpz_t());
      else
        x = value_[k];
      if (x > half) x -= m;
    }
  return out;
}

}  // namespace moddet::solve
