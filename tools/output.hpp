// The ends of moddet and moddet-mpi: a bad input's message, the output
// written and closed, and the certificate's verdict, each with its exit status.
#pragma once

#include <string>

#include "cli.hpp"

namespace moddet::cli {

constexpr int kDisagree = 1, kBadInput = 2, kWriteFailed = 3;

// "program: msg (see program --help)" on stderr; returns kBadInput.
int bad_input(const char *program, const std::string &msg);

// Writes text to stdout and closes it; 0, or kWriteFailed with a message.
int emit(const char *program, const std::string &text);

// The phases with -v, the rendered result, then kDisagree with a message if
// the certificate (or the self-check with -p) disagrees; else emit's status.
int finish(const char *program, const solve::Job &job, const Options &o, const solve::Solution &sol);

}  // namespace moddet::cli
