// The matrix families by name, one row each: as --matrix KIND, the help, the
// manual page, the completion (both read from the help), the Python module and
// the gp front end find them. Adding a family is adding its file and one row.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "solve/base/status.hpp"
#include "solve/families/problem.hpp"

namespace moddet::solve {

using Parsed = Result<std::shared_ptr<const Problem>>;

struct Family {
  const char *name;
  const char *example;  // the input a run without one computes
  // Its lines in the help's list of families, after the name: what the matrix
  // is and what its input is; a second line continues the first.
  const char *help[2];
  // The problem of the text: its determinant, or with minors every leading
  // minor.
  Parsed (*parse)(std::string_view text, bool minors);
  // The same from the values of its lists, one token an entry ("12", "u"), as
  // the Python module passes them: no text to read again. Null for a family
  // whose input is no lists (a matrix).
  Parsed (*from_values)(std::span<const std::vector<std::string>> lists, bool minors);
  // The lists its text holds, separated by ';', as the Python module names
  // its arguments: one or two; none for a text that is no lists (a matrix).
  const char *lists[2];
};

// The first is the default.
std::span<const Family> families();
// Null for an unknown name.
const Family *find_family(std::string_view name);
// "symmetric-toeplitz, toeplitz, hankel, ...": every family's name, or only
// those whose text is lists.
std::string family_names(bool with_lists = false);
// How many lists the family's text holds.
int list_count(const Family &f);
// The help's list of families, one row each (the first marked default).
std::string families_help();

}  // namespace moddet::solve
