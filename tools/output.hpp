// The ends of moddet and moddet-mpi: the start that makes fds 0-2 safe and
// routes every out-of-memory stop to one exit, a bad input's message, the
// output written (to stdout or through -o's rename) and the certificate's
// verdict, each with its exit status.
#pragma once

#include <string>

#include "cli.hpp"

namespace moddet::cli {

constexpr int kDisagree = solve::status(Exit::Disagree), kBadInput = solve::status(Exit::BadInput),
              kWriteFailed = solve::status(Exit::WriteFailed);

// First in main, before anything opens a file: fds 0, 1 and 2 opened on
// /dev/null when closed (so that a checkpoint never becomes stdout or stderr);
// a failed operator new, a failed GMP allocation and the library's own
// "out of memory" stop all end in out_of_memory(). The library's stdout is
// redirected to stderr for good: the program writes its output to fd 1
// itself, so nothing the library prints can pass for a result. program names
// the messages for the rest of the process.
void start_program(const char *program);

// "program: out of memory ..." on stderr and exit status 5; the checkpoint's
// records are in the file already. Async-signal-safe, allocates nothing.
[[noreturn]] void out_of_memory();

// "program: msg" and a newline on stderr, control bytes and bytes 0x7f-0xff
// escaped as \xNN.
void message(const char *program, const std::string &msg);

// "program: msg (see program --help)" on stderr; returns kBadInput. For
// usage errors and input the program cannot read as a problem.
int bad_input(const char *program, const std::string &msg);

// "program: msg" on stderr; returns kBadInput. For a file that cannot be
// opened or read (or -o naming no regular file), where --help would not help.
int bad_file(const char *program, const std::string &msg);

// A failure before the run: bad_input for Exit::BadInput, else message;
// returns code's status.
int refuse(const char *program, const std::string &msg, Exit code);

// Writes text to stdout (or to o.output: a new file beside it, synced and
// renamed over it) and closes it; 0, kWriteFailed with a message, or 130/143
// when SIGINT/SIGTERM came during the write.
int emit(const char *program, const std::string &text, const Options &o = {});

// Before the run: 0, or the status after a message when o.output cannot be
// written (not a regular file: kBadInput; no writable directory: kWriteFailed).
int check_output(const char *program, const Options &o);

// The phases with -v, the rendered result, then kDisagree with a message if
// the certificate (or the self-check with -p) disagrees; else emit's status.
int finish(const char *program, const solve::Job &job, const Options &o, const solve::Solution &sol);

}  // namespace moddet::cli
