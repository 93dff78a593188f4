// The matrix families by name, as --matrix KIND and the Python module choose
// them. Adding a family is adding its file and one entry here.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "solve/families/problem.hpp"
#include "solve/base/status.hpp"

namespace moddet::solve {

struct Family {
  const char *name;
  const char *example;  // the input a run without one computes
  // The problem of the text: its determinant, or with minors every leading
  // minor.
  Result<std::shared_ptr<const Problem>> (*parse)(std::string_view text, bool minors);
  // The lists its text holds, separated by ';', as the Python module names
  // its arguments: one or two; none for a text that is no lists (a matrix).
  const char *lists[2] = {"generator", nullptr};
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

}  // namespace moddet::solve
