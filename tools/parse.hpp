// The moddet program's command line: options, the generator vector, the
// modulus checks. Pure functions: each returns its result or one message,
// never prints and never exits, so a fuzzer can call them in process.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace moddet_cli {

using u64 = std::uint64_t;
using i64 = std::int64_t;

inline constexpr u64 kDefaultPrime = 9223372036854775783u;  // 2^63 - 25
inline constexpr u64 kDefaultSeed = 1;
// Order 10 in u and w: degree bounds 8 and 4, a grid of 45 determinants.
inline constexpr const char kExample[] = "4,2,0,1,3,0,u,1,w,2";
// Keeps the grid of values within (kMaxOrder + 1)^2 words (128 MiB) and the
// dense fallback's m * m within a 32-bit int.
inline constexpr int kMaxOrder = 4096;

// A value, or the message that says why there is none (never both).
template <class T>
struct Parsed {
  std::optional<T> value;
  std::string error;

  static Parsed fail(std::string msg) { return {std::nullopt, std::move(msg)}; }
  explicit operator bool() const { return value.has_value(); }
};

struct Options {
  u64 p = kDefaultPrime;  // checked prime below 2^63
  u64 seed = kDefaultSeed;
  bool json = false, verbose = false;
  bool help = false;  // -h seen: nothing after it was read
  std::string vector = kExample;
};

struct Entry {
  char symbol = 0;  // 'u', 'w', or 0 for a number
  u64 value = 0;    // the residue of a number
};

struct Symbol {
  char name;
  int position;  // counted from 1
  i64 bound;
};

// Everything the pipeline needs, validated.
struct Problem {
  u64 p = kDefaultPrime;
  u64 seed = kDefaultSeed;
  bool json = false, verbose = false;
  std::vector<Entry> t;         // 1 to kMaxOrder entries, numbers below p
  std::vector<Symbol> symbols;  // one or two, u before w, at distinct positions
  i64 top = 0;                  // the largest bound; p > top + 1
};

// Deterministic for every 64-bit n.
bool is_prime(u64 n);

// A plain decimal (digits only) below 2^64; nullopt for anything else.
std::optional<u64> parse_word(std::string_view s);

// An optionally signed decimal integer of any length reduced into [0, p);
// nullopt unless s is [+-]?[0-9]+. Requires 0 < p < 2^63.
std::optional<u64> reduce_decimal(std::string_view s, u64 p);

// Entries of a comma-separated list (blanks around entries ignored), numbers
// reduced modulo p. Requires 0 < p < 2^63.
Parsed<std::vector<Entry>> parse_vector(std::string_view text, u64 p);

// The number of entries of the order-m matrix that position k fills, capped at m.
i64 degree_bound(int k, int m);

// The arguments after the program name, read in order; stops at -h.
Parsed<Options> parse_args(std::span<const std::string_view> args);

// The vector of o parsed and checked against o.p: symbols, degree bounds, size of p.
Parsed<Problem> make_problem(const Options &o);

}  // namespace moddet_cli
