// The entries of a structured matrix as typed: lists of integers of any size
// and the symbols u and w, for the families that take one or two lists.
#pragma once

#include <gmpxx.h>

#include <string>
#include <string_view>
#include <vector>

#include "modular.hpp"
#include "status.hpp"

namespace moddet::solve {

struct Entry {
  char symbol = 0;   // 'u', 'w', or 0 for an integer
  mpz_class value;   // the integer; 0 at a symbol
  std::string text;  // as typed, for the echo
};

// Entries separated by commas and/or blanks (spaces, tabs, CR, LF), at most
// max of them; `noun` names the list in messages ("the first row"). Empty
// text is refused.
Result<std::vector<Entry>> parse_entry_list(std::string_view text, const std::string &noun, std::size_t max);

// "(1, u, 2)": the entries as typed.
std::string entries_text(const std::vector<Entry> &e);
// "[\"1\",\"u\",\"2\"]".
std::string entries_json(const std::vector<Entry> &e);

}  // namespace moddet::solve
