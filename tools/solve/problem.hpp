// The problem as the user gave it: the generator vector of a symmetric Toeplitz
// matrix with exact integer entries and up to two symbols, the symbols' degree
// bounds, and the settings that change the result. Pure: parsing never prints
// and never exits, so the program, its fuzz target and the Python module share it.
#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "limits.hpp"

namespace moddet::solve {

using u64 = std::uint64_t;
using i64 = std::int64_t;

// Order 10 in u and w.
inline constexpr const char kExample[] = "4,2,0,1,3,0,u,1,w,2";

// A value, or the message that says why there is none (never both).
template <class T>
struct Parsed {
  std::optional<T> value;
  std::string error;

  static Parsed fail(std::string msg) { return {std::nullopt, std::move(msg)}; }
  explicit operator bool() const { return value.has_value(); }
};

struct Entry {
  char symbol = 0;   // 'u', 'w', or 0 for an integer
  mpz_class value;   // the integer; 0 at a symbol
  std::string text;  // as typed, for the echo
};

struct Symbol {
  char name;     // 'u' or 'w'
  int position;  // counted from 1
  i64 bound;     // bound on the degree in this symbol
};

struct Problem {
  std::vector<Entry> t;         // 1 to kMaxOrder entries
  std::vector<Symbol> symbols;  // 0, 1 or 2, u before w
  i64 total_bound = 0;          // bound on the total degree; 0 without symbols

  int order() const { return static_cast<int>(t.size()); }
};

// Entries separated by commas and/or blanks (spaces, tabs, CR, LF): integers of
// any size and sign, and the symbols u and w at most once each. Messages quote
// at most a short prefix of a long token.
Parsed<Problem> parse_problem(std::string_view text);

// tok in single quotes for a message: a short prefix, control bytes and bytes
// 0x7f-0xff escaped as \xNN.
std::string quote_token(std::string_view tok);

enum class Grid { LowerSet, Rectangular };

// Everything besides the vector that changes the result or the work units.
struct Settings {
  std::optional<u64> prime;  // -p: the answer modulo this prime (below 2^63)
  bool early = false;        // stop when new primes leave the result unchanged
  u64 seed = 1;              // random primes, points and the certificate
  Grid grid = Grid::LowerSet;
};

// Why a prime or a problem cannot be solved in a settings' mode (for example a
// prime too small for the points), or nullopt when it can.
std::optional<std::string> check_settings(const Problem &pr, const Settings &s);

}  // namespace moddet::solve
