// The entries of a structured matrix as typed: lists of integers of any size,
// fractions (-5/6) and the symbols u and w, for the families that take one or
// two lists.
#pragma once

#include <gmpxx.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "solve/base/modular.hpp"
#include "solve/base/status.hpp"

namespace moddet::solve {

struct Entry {
  char symbol = 0;   // 'u', 'w', or 0 for an integer
  mpz_class value;   // the integer, or the fraction's numerator; 0 at a symbol
  mpz_class den = 1;  // the fraction's denominator, > 0, coprime to value
  std::string text;  // as typed, for the echo
};

// Entries separated by commas and/or blanks (spaces, tabs, CR, LF), at most
// max of them; `noun` names the list in messages ("the first row"), except
// after "entry k" at a token that is no entry when noun_at_bad_token is false
// (the symmetric family's message). Empty text is refused.
Result<std::vector<Entry>> parse_entry_list(std::string_view text, const std::string &noun, std::size_t max,
                                            bool noun_at_bad_token = true);
// The same entries from their tokens, one entry each, with the same messages.
Result<std::vector<Entry>> entries_of(std::span<const std::string> tokens, const std::string &noun, std::size_t max,
                                      bool noun_at_bad_token = true);

// The index + 1 of the entry that is the symbol, 0 if none; a second one is
// refused, naming both.
Result<std::size_t> find_symbol(const std::vector<Entry> &e, char symbol);

// The entries modulo p, 0 at the symbols.
std::vector<u64> residues(const std::vector<Entry> &e, u64 p);
// The seconds of residues(e, p) for a prime near 2^63, measured now: once per
// unit, which huge entries make the larger part of a run.
double residues_seconds(const std::vector<Entry> &e);
// The 64-bit words of the entries' values.
double entry_words(const std::vector<Entry> &e);

// "(1, u, 2)": the entries as typed.
std::string entries_text(const std::vector<Entry> &e);
// "[\"1\",\"u\",\"2\"]".
std::string entries_json(const std::vector<Entry> &e);

}  // namespace moddet::solve
