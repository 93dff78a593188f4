// What the program prints: the result as text, as one expression that algebra
// systems read, or as one JSON object.
#pragma once

#include <string>

#include "solve.hpp"

namespace moddet::solve {

enum class Format { Text, Expr, Json };

struct RenderOptions {
  Format format = Format::Text;
  bool signed_residues = false;  // modular mode: residues in (-p/2, p/2]
};

// The whole output, newline-terminated: the last output of the job's problem
// (the determinant of the whole matrix).
std::string render(const Job &job, const Solution &sol, const RenderOptions &o);

}  // namespace moddet::solve
