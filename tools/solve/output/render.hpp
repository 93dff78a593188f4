// What the program prints: the result as text, as one expression that algebra
// systems read, or as one JSON object.
#pragma once

#include <string>

#include "solve/run/solve.hpp"

namespace moddet::solve {

enum class Format { Text, Expr, Json, Bfile };

struct RenderOptions {
  Format format = Format::Text;
  bool signed_residues = false;  // modular mode: residues in (-p/2, p/2]
  bool minors = false;           // the outputs are every leading minor
  // The b-file's first line number: K >= 1 numbers the order-1 minor K; 0
  // starts with the line "0 1", the order-0 minor (the empty determinant).
  u64 offset = 1;
};

// The whole output, newline-terminated: the determinant of the whole matrix
// (the last output), or with minors every output as a leading minor (Bfile
// requires minors and no variables).
std::string render(const Job &job, const Solution &sol, const RenderOptions &o);

// The interpolation scheme in words, for the header, --plan and -v: "dense
// (lower set), proven", or the sparse support's terms, prime and bound on
// the chance of a wrong support.
std::string scheme_text(const Plan &plan);
// A probability for people: "1.2e-35", "0".
std::string probability_text(double q);

}  // namespace moddet::solve
