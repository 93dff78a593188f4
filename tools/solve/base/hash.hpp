// The program's one hash: a 64-bit finaliser and a two-lane hasher over
// words. It names a run (checkpoint headers, the ranks' agreement on a job),
// checks checkpoint records and derives the random streams from the seed.
// It identifies data; it is no defence against anyone forging it.
#pragma once

#include <gmpxx.h>

#include <bit>
#include <cstdint>
#include <span>
#include <string_view>

namespace moddet::solve {

// splitmix64's finaliser.
constexpr std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9u;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebu;
  return x ^ (x >> 31);
}

// Identifies a run: two 64-bit words.
struct RunHash {
  std::uint64_t lo = 0, hi = 0;
  bool operator==(const RunHash &) const = default;
};

class Hasher {
 public:
  using u64 = std::uint64_t;
  explicit Hasher(u64 seed) : a_(seed ^ 0x243f6a8885a308d3u), b_(seed + 0x13198a2e03707344u) {}
  void add(u64 w) {
    a_ = (a_ ^ w) * 0x9e3779b97f4a7c15u;
    a_ ^= a_ >> 32;
    b_ = std::rotl(b_ + w, 27) * 0xc2b2ae3d27d4eb4fu;
    b_ ^= b_ >> 29;
    ++n_;
  }
  void add(std::span<const u64> ws) {
    for (u64 w : ws) add(w);
  }
  void add(const mpz_class &v);
  // The length, then the bytes eight at a time.
  void add(std::string_view s);
  u64 word() const { return mix(a_ + std::rotl(b_, 31) + n_); }
  RunHash pair() const { return {mix(a_ ^ n_), mix(b_ + mix(a_))}; }

 private:
  u64 a_, b_, n_ = 0;
};

}  // namespace moddet::solve
