// The moddet program's command line and vector parser, called in process: the
// bytes, split at NUL bytes, are the arguments. On success the options and the
// problem must be consistent with an independent reading of the vector (the
// order within the limit, every integer equal to GMP's reading of its token,
// the symbols at their positions with their degree bounds) and the settings'
// check with GMP's primality; on failure the message must be one line. The
// primality test is also checked alone against GMP.
#include <gmpxx.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli.hpp"
#include "fuzz_input.hpp"
#include "solve/run/job.hpp"
#include "solve/base/limits.hpp"
#include "solve/families/symmetric_toeplitz.hpp"

namespace {

using moddet::solve::i64;
using moddet::solve::u64;
namespace solve = moddet::solve;

[[noreturn]] void defect(const char *what, const std::vector<std::string> &args, const std::string &detail) {
  moddet_fuzz::args_mismatch(what, "arguments", args, detail);
}

bool gmp_prime(u64 n) {
  mpz_class z;
  mpz_set_ui(z.get_mpz_t(), n);
  return mpz_probab_prime_p(z.get_mpz_t(), 30) > 0;  // Baillie-PSW: exact below 2^64
}

void check_prime(u64 n, const std::vector<std::string> &args) {
  if (solve::is_prime(n) != gmp_prime(n))
    defect("is_prime disagrees with GMP", args, "n = " + std::to_string(n));
}

// One line of text: a message may quote an argument, so it holds no more line
// breaks than the arguments do, and it neither starts nor ends with one.
void check_message(const std::string &msg, const std::vector<std::string> &args) {
  std::size_t breaks = 0;
  for (const auto &a : args) breaks += static_cast<std::size_t>(std::count(a.begin(), a.end(), '\n'));
  if (msg.empty() || msg.front() == '\n' || msg.back() == '\n' || msg.size() > 400 ||
      static_cast<std::size_t>(std::count(msg.begin(), msg.end(), '\n')) > breaks)
    defect("bad error message", args, "message '" + msg + "'");
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// An independent reading of the vectors of integers and the symbols u, w:
// split at commas into fields, each field at blanks into tokens; valid when
// every field holds a token (or the text is all blank, which is empty) and
// every token is an integer or a symbol once. Past that language (a token
// that is neither, a symbol twice) the entries are polynomials, which this
// reading does not follow: `beyond` says so.
struct Reference {
  std::vector<std::string> tokens;
  bool valid = true;
  bool beyond = false;
};

Reference read_vector(std::string_view text) {
  Reference ref;
  if (std::all_of(text.begin(), text.end(), blank)) {
    ref.valid = false;
    return ref;
  }
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const std::size_t comma = text.find(',', start);
    fields.push_back(text.substr(start, comma == text.npos ? text.npos : comma - start));
    if (comma == text.npos) break;
    start = comma + 1;
  }
  for (std::string_view f : fields) {
    std::size_t before = ref.tokens.size();
    std::string cur;
    for (char c : f) {
      if (blank(c)) {
        if (!cur.empty()) ref.tokens.push_back(cur);
        cur.clear();
      } else {
        cur += c;
      }
    }
    if (!cur.empty()) ref.tokens.push_back(cur);
    if (ref.tokens.size() == before) ref.valid = false;
  }
  if (!ref.valid) return ref;
  int seen[2] = {0, 0};
  for (const std::string &t : ref.tokens) {
    if (t == "u" || t == "w") {
      if (++seen[t == "w"] > 1) ref.beyond = true;
      continue;
    }
    std::string_view d = t;
    if (!d.empty() && (d[0] == '+' || d[0] == '-')) d.remove_prefix(1);
    if (d.empty() || !std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; }))
      ref.beyond = true;
  }
  if (ref.beyond) ref.valid = false;
  if (ref.tokens.size() > static_cast<std::size_t>(solve::kMaxOrder) && !ref.beyond) ref.valid = false;
  return ref;
}

void check_problem(const std::string &text, const moddet::cli::Options &o,
                   const std::vector<std::string> &args) {
  const solve::Settings &s = o.settings;
  const Reference ref = read_vector(text);
  const solve::Result<solve::SymmetricToeplitz> got = solve::parse_symmetric_toeplitz(text);
  if (!got) {
    check_message(got.error(), args);
    if (ref.valid) defect("a valid vector rejected", args, "message '" + got.error() + "'");
    return;
  }
  const solve::SymmetricToeplitz &pr = *got;
  const int m = pr.order();
  if (ref.beyond) {
    // Polynomial entries: at most one entry a token, each typed.
    if (m < 1 || m > solve::kMaxOrder || static_cast<std::size_t>(m) > ref.tokens.size())
      defect("wrong order of polynomial entries", args, std::to_string(m));
    for (const solve::Entry &e : pr.generator())
      if (e.text.empty()) defect("an entry without its text", args, "");
    return;
  }
  if (!ref.valid) defect("an invalid vector accepted", args, "vector '" + text + "'");
  if (static_cast<std::size_t>(m) != ref.tokens.size()) defect("wrong order", args, std::to_string(m));
  std::vector<solve::Symbol> want_symbols;
  for (int k = 0; k < m; ++k) {
    const solve::Entry &e = pr.generator()[k];
    const std::string &tok = ref.tokens[k];
    if (e.text != tok) defect("an entry's text is not its token", args, e.text + " for " + tok);
    if (tok == "u" || tok == "w") {
      if (e.symbol != tok[0] || e.value != 0) defect("a symbol misread", args, tok);
      continue;
    }
    const mpz_class want(tok[0] == '+' ? tok.substr(1) : tok, 10);
    if (e.symbol != 0 || e.value != want) defect("an integer misread", args, tok);
  }
  for (char name : {'u', 'w'})
    for (int k = 0; k < m; ++k)
      if (ref.tokens[k].size() == 1 && ref.tokens[k][0] == name) {
        const i64 pos = k + 1;
        want_symbols.push_back({name, k + 1, std::min<i64>(pos == 1 ? m : 2 * (m - pos + 1), m)});
      }
  if (pr.symbols().size() != want_symbols.size()) defect("wrong number of symbols", args, "");
  i64 sum = 0, top = 0;
  for (std::size_t k = 0; k < want_symbols.size(); ++k) {
    const solve::Symbol &a = pr.symbols()[k], &b = want_symbols[k];
    if (a.name != b.name || a.position != b.position || a.bound != b.bound)
      defect("a symbol's name, position or bound", args, std::string(1, a.name));
    sum += b.bound;
    top = std::max(top, b.bound);
  }
  if (pr.total_bound() != std::min<i64>(sum, m)) defect("wrong total degree bound", args, "");

  // The early flag's conflict with -p is the front end's; the job checks the
  // prime against the points.
  if (s.mode.is_modular() && !o.early) {
    const solve::Result<solve::Job> job = solve::make_job(std::make_shared<solve::SymmetricToeplitz>(pr), s);
    if (!job) check_message(job.error(), args);
    const u64 p = s.mode.prime();
    const u64 points = pr.symbols().empty() ? 0 : static_cast<u64>(top) + 1;
    const bool ok_prime = p < (u64{1} << 63) && gmp_prime(p) && p > points + 1;
    if (ok_prime != static_cast<bool>(job) && s.grid == solve::Grid::Rectangular)
      defect("make_job disagrees about the modulus", args, job ? "accepted" : job.error());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::vector<std::string> args = moddet_fuzz::split_args(data, size);
  moddet_fuzz::Input in(data, size);
  const u64 w = in.word();
  check_prime(w, args);
  check_prime(w | 1, args);
  check_prime(w >> 1, args);

  std::vector<std::string_view> views(args.begin(), args.end());
  const solve::Result<moddet::cli::Options> o = moddet::cli::parse_args(views);
  if (!o) {
    check_message(o.error(), args);
    return 0;
  }
  if (!o.error().empty()) defect("options with a message", args, o.error());
  if (o->help) {
    // -h alone or in a bundle of short flags (-qh, -help), --help or a prefix
    // of it (--he), with or without a value glued to it (--help=x is refused).
    const auto asks_help = [](const std::string &a) {
      if (a.size() >= 3 && a.compare(0, 2, "--") == 0) return std::string_view("--help").starts_with(a);
      return a.size() >= 2 && a[0] == '-' && a[1] != '-' && a.find('h') != std::string::npos;
    };
    if (std::none_of(args.begin(), args.end(), asks_help))
      defect("help without -h", args, "");
    return 0;
  }
  if (o->settings.mode.is_modular() && !gmp_prime(o->settings.mode.prime()))
    defect("a modulus that is not prime accepted", args, std::to_string(o->settings.mode.prime()));
  // Every argument as a vector too, so that the parser sees arbitrary bytes.
  for (const std::string &a : args) check_problem(a, *o, args);
  check_problem(o->vector.value_or(solve::kExample), *o, args);
  return 0;
}
