// What the moddet program prints: the help text, the phase times, the
// polynomial as text or as one JSON object.
#pragma once

#include "parse.hpp"
#include "pipeline.hpp"

namespace moddet_cli {

// The help text, on stdout.
void print_usage();

// The time and size of each phase, on stderr.
void print_phases(const Problem &pr, const Result &r);

// The polynomial and the self-check line, on stdout.
void print_text(const Problem &pr, const Result &r);

// The same as one line of JSON, on stdout.
void print_json(const Problem &pr, const Result &r);

}  // namespace moddet_cli
