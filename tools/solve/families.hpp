// The matrix families by name, as --matrix KIND and the Python module choose
// them. Adding a family is adding its file and one entry here.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "problem.hpp"
#include "status.hpp"

namespace moddet::solve {

struct Family {
  const char *name;
  const char *example;  // the input a run without one computes
  // The problem of the text: its determinant, or with minors every leading
  // minor.
  Result<std::shared_ptr<const Problem>> (*parse)(std::string_view text, bool minors);
};

// The first is the default.
std::span<const Family> families();
// Null for an unknown name.
const Family *find_family(std::string_view name);

}  // namespace moddet::solve
