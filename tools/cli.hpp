// The moddet program's command line: the option table, the help text, the
// input file and the report of phases. Pure functions apart from reading the
// input file; none prints or exits, so the fuzz target can call them.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "solve/output/render.hpp"
#include "solve/base/status.hpp"

namespace moddet::cli {

using solve::Exit;
using solve::Result;

struct Options {
  solve::Settings settings;         // the mode as -p and --early ask
  std::optional<solve::u64> prime;  // -p
  bool early = false;               // --early, also when -p makes it a conflict
  solve::RenderOptions render;
  std::optional<std::string> file;        // -f FILE, "-" for standard input
  std::optional<std::string> vector;      // the VECTOR argument
  std::string matrix;                     // --matrix KIND; empty: the first family
  bool minors = false;                    // --minors: every leading minor (render.minors too)
  bool charpoly = false;                  // --charpoly: det(xI - A) of a dense matrix
  bool offset_given = false;              // --offset K seen (render.offset holds K)
  int threads = 0;                        // -j; 0: every CPU the process may use
  std::optional<std::string> checkpoint;  // --checkpoint FILE
  std::optional<std::string> output;      // -o FILE: written whole or not at all
  bool plan = false;                      // --plan: report, compute nothing
  bool progress = false, quiet = false;   // the progress line forced on / off
  bool help = false;                      // -h seen: nothing after it was read
  bool version = false, verbose = false;
};

// The arguments after the program name, read in order; stops at -h. Each
// option at most once; the failure's status is Exit::BadInput. A lone "-"
// is -f -, and so is giving no input at all when stdin_has_data.
Result<Options> parse_args(std::span<const std::string_view> args, bool stdin_has_data = false);

// Standard input is a pipe, a file or a socket (not a terminal, nor a device
// such as /dev/null): what a program reads when it is given no input.
bool stdin_is_data();

// The text of --help (its first line names program) and of --version.
std::string usage(std::string_view program = "moddet");
std::string version();

// The whole of a file, or of standard input for "-"; at most kMaxInputBytes.
Result<std::string> read_input(const std::string &name);

// Lines for --verbose: the plan, the time of each phase.
std::string phases(const char *program, const solve::Job &job, const solve::Solution &sol);

}  // namespace moddet::cli
