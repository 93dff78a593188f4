// The entries of a structured matrix as typed: lists of polynomials with
// integer coefficients in any variables (the dense family's syntax), for the
// families that take one or two lists; and their values modulo a prime at points.
#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "solve/base/modular.hpp"
#include "solve/base/status.hpp"
#include "solve/families/poly.hpp"

namespace moddet::solve {

struct Entry {
  char symbol = 0;   // 'u' or 'w' for an entry that is that variable alone, else 0
  mpz_class value;   // the integer of an entry without variables; else 0
  std::string text;  // as typed, for the echo
  Poly poly;         // the entry in the problem's variables (numbered as its list of names)
};

// Lists of entries sharing their variables, named in byte order; poly holds
// the entry in them.
struct EntryInput {
  std::vector<std::string> variables;
  std::vector<std::vector<Entry>> lists;
};

// Each text a list, entries separated by commas and/or blanks (spaces, tabs,
// CR, LF; a blank between operands of + or - joins them, as in a row of the
// dense family), at most max entries a list; nouns name the lists in messages
// ("the first row"). Empty text is refused.
Result<EntryInput> parse_entries(std::span<const std::string_view> texts, std::span<const std::string> nouns,
                                 std::size_t max);
// The same from the entries' tokens, one entry each, with the same messages.
Result<EntryInput> entries_of(std::span<const std::vector<std::string>> tokens, std::span<const std::string> nouns,
                              std::size_t max);

// True when every entry is an integer or u or w alone, each symbol at most
// once, and the variables are among u, w: the input that the families took
// before entries were polynomials, whose hash and words stay as they were.
bool symbols_only(const std::vector<Entry> &e, const std::vector<std::string> &variables);

// The entries' polynomials modulo one prime, for their values at many points.
// Requires p prime < 2^63.
class EntryValues {
 public:
  EntryValues(const std::vector<Entry> &e, u64 p);
  // v[k] <- entry k at the point (one coordinate < p per variable).
  void at(const u64 *point, u64 *v) const;

 private:
  struct Monomial {
    std::uint32_t entry;
    u64 c;
    std::uint32_t first, end;  // its factors in factors_
  };
  struct Factor {
    std::uint32_t variable, exponent;
  };
  u64 p_;
  std::vector<u64> constant_;
  std::vector<Monomial> monomials_;
  std::vector<Factor> factors_;
};

// The seconds of building EntryValues for a prime near 2^63, measured now:
// once per unit, which huge entries make the larger part of a run.
double residues_seconds(const std::vector<Entry> &e);
// The 64-bit words of the entries' coefficients (0 for a symbol alone).
double entry_words(const std::vector<Entry> &e);
// max(1, sum of |coefficients|) of each entry: its bound on the torus,
// |c| for an integer and 1 for a symbol.
std::vector<mpz_class> torus_bounds(const std::vector<Entry> &e);

// "(1, u, 2)": the entries as typed.
std::string entries_text(const std::vector<Entry> &e);
// "[\"1\",\"u\",\"2\"]".
std::string entries_json(const std::vector<Entry> &e);

}  // namespace moddet::solve
