#include "cli.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "moddet.h"
#include "solve/families.hpp"
#include "solve/limits.hpp"

namespace moddet::cli {

namespace {

using solve::u64;
using Error = std::optional<std::string>;  // why a value is refused

// A plain decimal (digits only) below 2^64.
std::optional<u64> parse_word(std::string_view s) {
  if (s.empty()) return std::nullopt;
  u64 v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const u64 d = static_cast<u64>(c - '0');
    if (v > (~u64{0} - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

std::string q(std::string_view s) { return solve::quote_token(s); }

// One option: its names, its value (null for a flag), its line of help and
// what it does to the options.
struct OptionDef {
  char short_name;  // 0 for none
  const char *long_name;
  const char *value_name;
  const char *help;
  Error (*apply)(Options &, std::string_view value);
};

// The prime's primality is checked once, after every argument: the last -p counts.
const OptionDef kOptions[] = {
    {'p', "prime", "P",
     "the determinant modulo the prime P < 2^63 instead of over the integers; "
     "coefficients as residues in 0..P-1",
     [](Options &o, std::string_view v) -> Error {
       const std::optional<u64> p = parse_word(v);
       if (!p || *p >= (u64{1} << 63)) return "the modulus " + q(v) + " is not a decimal number below 2^63";
       o.prime = *p;
       return std::nullopt;
     }},
    {0, "signed", nullptr, "with -p: residues in the symmetric range (-P/2, P/2]",
     [](Options &o, std::string_view) -> Error {
       o.render.signed_residues = true;
       return std::nullopt;
     }},
    {0, "early", nullptr,
     "stop once 2 further random primes leave every coefficient unchanged, "
     "instead of using as many primes as the bound proves enough; the primes are "
     "drawn from [2^62, 2^63) by the seed. Probabilistic: a wrong stop needs two "
     "random primes in a row to divide a non-zero difference below 2^(b+1), b the "
     "bound's bits, which at most (b+1)/62 of the 10^17 candidates divide: less "
     "likely than ((b+1)/62/10^17)^2 per coefficient and stop, below 10^-25 for "
     "b up to a million (order 4096 with entries of up to 70 digits, say)",
     [](Options &o, std::string_view) -> Error {
       o.early = true;
       return std::nullopt;
     }},
    {'s', "seed", "S", "seed of the random primes and of the certificate's point (default 1)",
     [](Options &o, std::string_view v) -> Error {
       const std::optional<u64> s = parse_word(v);
       if (!s) return "the seed " + q(v) + " is not a decimal word";
       o.settings.seed = *s;
       return std::nullopt;
     }},
    {0, "matrix", "KIND",
     "symmetric-toeplitz (default): VECTOR is the generator; dense: the matrix "
     "itself, rows one per line or as [a, b; c, d], [[a, b], [c, d]] or "
     "{{a, b}, {c, d}}, entries polynomials in at most two variables of any name",
     [](Options &o, std::string_view v) -> Error {
       const solve::Family *f = solve::find_family(v);
       if (f == nullptr) {
         std::string names;
         for (const solve::Family &g : solve::families())
           names += (names.empty() ? "" : " or ") + std::string(g.name);
         return "--matrix takes " + names + ", not " + q(v);
       }
       o.family = f;
       return std::nullopt;
     }},
    {'f', "file", "FILE", "read the vector from FILE, or from standard input for -",
     [](Options &o, std::string_view v) -> Error {
       o.file = std::string(v);
       return std::nullopt;
     }},
    {0, "format", "F",
     "text (default): readable, one line per total degree;\n"
     "expr: one line that PARI/GP, SymPy, Maple, Mathematica read;\n"
     "json: one JSON object, every coefficient a decimal string",
     [](Options &o, std::string_view v) -> Error {
       if (v == "text")
         o.render.format = solve::Format::Text;
       else if (v == "expr")
         o.render.format = solve::Format::Expr;
       else if (v == "json")
         o.render.format = solve::Format::Json;
       else
         return "--format takes text, expr or json, not " + q(v);
       return std::nullopt;
     }},
    {0, "json", nullptr,
     "the same as --format json: version, mode, generator as typed, symbols, "
     "terms, evaluations, primes used, primes planned, bound bits, stopping rule, "
     "certificate",
     [](Options &o, std::string_view) -> Error {
       o.render.format = solve::Format::Json;
       return std::nullopt;
     }},
    {0, "grid", "G",
     "the evaluation points of two symbols: lower (default: i <= du, j <= dw and "
     "i + j <= the total degree bound, in units of a few milliseconds) or "
     "rectangular (every i <= du, j <= dw, by callBB and interp2var2)",
     [](Options &o, std::string_view v) -> Error {
       if (v == "rectangular")
         o.settings.grid = solve::Grid::Rectangular;
       else if (v == "lower")
         o.settings.grid = solve::Grid::LowerSet;
       else
         return "--grid takes rectangular or lower, not " + q(v);
       return std::nullopt;
     }},
    {'j', "threads", "N",
     "worker threads (default: the CPUs this process may use); the output is "
     "the same for every N",
     [](Options &o, std::string_view v) -> Error {
       const std::optional<u64> n = parse_word(v);
       if (!n || *n < 1 || *n > static_cast<u64>(solve::kMaxThreads))
         return "-j takes a thread count from 1 to " + std::to_string(solve::kMaxThreads) + ", not " + q(v);
       o.threads = static_cast<int>(*n);
       return std::nullopt;
     }},
    {0, "checkpoint", "FILE",
     "record finished work in FILE (created when missing) and resume from it: "
     "the same command again skips what is on record and prints the same bytes; "
     "a file of another problem or options is refused and left untouched",
     [](Options &o, std::string_view v) -> Error {
       if (v.empty()) return std::string("--checkpoint needs a file name");
       o.checkpoint = std::string(v);
       return std::nullopt;
     }},
    {0, "plan", nullptr,
     "print what the run would do (order, symbols, evaluations, primes, memory, "
     "time from a short calibration of this machine) and compute nothing",
     [](Options &o, std::string_view) -> Error {
       o.plan = true;
       return std::nullopt;
     }},
    {0, "progress", nullptr,
     "show the progress line on stderr even when it is not a terminal (one line "
     "a second); on a terminal it is shown by default",
     [](Options &o, std::string_view) -> Error {
       o.progress = true;
       return std::nullopt;
     }},
    {'q', "quiet", nullptr, "no progress line, no notes on resuming",
     [](Options &o, std::string_view) -> Error {
       o.quiet = true;
       return std::nullopt;
     }},
    {'v', "verbose", nullptr, "report the plan and the time of each phase on stderr",
     [](Options &o, std::string_view) -> Error {
       o.verbose = true;
       return std::nullopt;
     }},
    {0, "version", nullptr, "print the version and exit",
     [](Options &o, std::string_view) -> Error {
       o.version = true;
       return std::nullopt;
     }},
    {'h', "help", nullptr, "print this text and exit",
     [](Options &o, std::string_view) -> Error {
       o.help = true;
       return std::nullopt;
     }},
};

constexpr const char kHead[] =
    "Usage: moddet [OPTIONS] [VECTOR]\n"
    "\n"
    "Computes the determinant of the order-m symmetric Toeplitz matrix\n"
    "T[i][j] = t(|i - j| + 1) whose generator vector VECTOR = t1,...,tm holds\n"
    "integers and up to two symbols u and w: an integer without symbols, else a\n"
    "polynomial in the symbols. Over the integers by default: the library's\n"
    "determinants modulo enough primes below 2^63, interpolated per prime and\n"
    "combined by the Chinese remainder theorem; then a certificate checks the\n"
    "result at a random point modulo a fresh prime against detBareissSymmetric.\n"
    "\n"
    "VECTOR   entries separated by commas and/or blanks (spaces, tabs, line\n"
    "         breaks): integers of any size and sign, and the symbols u and w, each\n"
    "         at most once; at most 4096 entries; for example 3,u,1,w,7 or\n"
    "         \"-2 u 10000000000000000000000\". Without VECTOR or -f the built-in\n"
    "         example 4,2,0,1,3,0,u,1,w,2 runs; standard input is read only\n"
    "         with -f -.\n"
    "MATRIX   with --matrix dense, in place of VECTOR: a square matrix of\n"
    "         polynomials with integer coefficients in at most two variables of any\n"
    "         name, rows one per line (entries separated by commas and/or blanks; a\n"
    "         blank between operands separates: \"x - 1\" is one entry, \"x -1\" two)\n"
    "         or [a, b; c, d], [[a, b], [c, d]], Matrix([[a, b], [c, d]]) or\n"
    "         {{a, b}, {c, d}}; entries with + - * ^ (or **), parentheses and\n"
    "         integer exponents, such as \"[x^2 + 1, lambda; 3, x*lambda - 2]\". The\n"
    "         bounds on degrees (4096 per entry and variable), order, nesting and\n"
    "         expansion are in the README. Without MATRIX or -f the example\n"
    "         [[x^2 + 1, 2*x - 3], [x - 1, 5]] runs.\n"
    "\n"
    "Options:\n";

constexpr const char kTail[] =
    "  --              end of options (a VECTOR may also start with a minus sign)\n"
    "\n"
    "A symbol at position k fills c entries of T, c = m for k = 1 and 2(m - k + 1)\n"
    "otherwise; its degree bound is min(c, m), and the total degree is at most m.\n"
    "The points are 1, 2, ..., D + 1, D the largest bound; with -p the prime must\n"
    "exceed D + 2, so that the self-check point lies beyond them.\n"
    "\n"
    "The proven stopping rule: on |u| = |w| = 1 an entry c + (symbols) is at most\n"
    "|c| + (the number of symbols), so Hadamard's inequality bounds det T there by\n"
    "the product of the rows' norms, and every coefficient by the same number. It\n"
    "is taken for T and for T with every row i but the last replaced by row i -\n"
    "row i+1 (or row i + row i+1; the same determinant), and B = ceil(sqrt(least\n"
    "product of squared norms)); the primes' product exceeds 2B, so the symmetric\n"
    "residues are the coefficients.\n"
    "\n"
    "Output: the polynomial, terms by total degree (highest first) and then by the\n"
    "degree in u; then the certificate line (with -p: the self-check line).\n"
    "\n"
    "SIGINT or SIGTERM stops the workers; the checkpoint, if any, keeps what is\n"
    "done, and the same command resumes.\n"
    "\n"
    "Exit status: 0 success; 1 the certificate or self-check disagrees (a library\n"
    "bug); 2 bad input or usage (one message on stderr); 3 the output could not be\n"
    "written (a full disk, a closed pipe); 4 the checkpoint file could not be read\n"
    "or written; 130 / 143 interrupted by SIGINT / SIGTERM.\n";

bool is_long(std::string_view arg, std::string_view name) {
  return arg.size() >= 2 + name.size() && arg.substr(0, 2) == "--" && arg.substr(2, name.size()) == name &&
         (arg.size() == 2 + name.size() || arg[2 + name.size()] == '=');
}

constexpr std::size_t kIndent = 18, kWidth = 80;

// Help text filled into lines of kWidth columns after kIndent; a line break
// in the text starts a new line.
std::string wrap(std::string_view text) {
  const std::string indent(kIndent, ' ');
  std::string out;
  std::size_t col = kIndent;
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t end = std::min(text.find_first_of(" \n", at), text.size());
    const std::string_view word = text.substr(at, end - at);
    if (!word.empty()) {
      if (col > kIndent && col + 1 + word.size() > kWidth) {
        out += '\n' + indent;
        col = kIndent;
      }
      if (col > kIndent) {
        out += ' ';
        ++col;
      }
      out += word;
      col += word.size();
    }
    if (end < text.size() && text[end] == '\n') {
      out += '\n' + indent;
      col = kIndent;
    }
    at = end + 1;
  }
  return out;
}

}  // namespace

solve::Result<Options> parse_args(std::span<const std::string_view> args) {
  using Result = solve::Result<Options>;
  Options o;
  bool options_done = false;
  const std::size_t n = args.size();
  for (std::size_t i = 0; i < n; ++i) {
    const std::string_view arg = args[i];
    const bool looks_like_option = !options_done && !arg.empty() && arg[0] == '-' &&
                                   !(arg.size() >= 2 && arg[1] >= '0' && arg[1] <= '9');
    if (!looks_like_option) {
      if (o.vector) return Result::fail("more than one generator vector given: " + q(arg));
      o.vector = std::string(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    const OptionDef *def = nullptr;
    std::optional<std::string_view> value;  // attached: --name=V or -xV
    for (const OptionDef &s : kOptions) {
      if (is_long(arg, s.long_name)) {
        def = &s;
        if (arg.size() > 2 + std::strlen(s.long_name)) value = arg.substr(3 + std::strlen(s.long_name));
      } else if (s.short_name != 0 && arg.size() >= 2 && arg[1] == s.short_name && arg[0] == '-' &&
                 (arg.size() == 2 || s.value_name != nullptr)) {
        def = &s;
        if (arg.size() > 2) value = arg.substr(2);
      }
      if (def != nullptr) break;
    }
    if (def == nullptr) return Result::fail("unknown option " + q(arg));
    if (def->value_name == nullptr && value)
      return Result::fail("option --" + std::string(def->long_name) + " takes no value");
    if (def->value_name != nullptr && !value) {
      if (i + 1 >= n) return Result::fail("option " + std::string(arg) + " needs a value");
      value = args[++i];
    }
    if (Error e = def->apply(o, value.value_or(""))) return Result::fail(std::move(*e));
    if (o.help) return o;
  }
  // The mode, its prime checked once here; --early with -p is refused once the
  // problem is read.
  if (o.prime) {
    solve::Result<solve::Mode> mode = solve::Mode::modular(*o.prime);
    if (!mode) return Result::fail("the modulus " + std::to_string(*o.prime) + " is not prime");
    o.settings.mode = *mode;
  } else if (o.early) {
    o.settings.mode = solve::Mode::early();
  }
  if (o.file && o.vector) return Result::fail("both -f and a VECTOR given: " + q(*o.vector));
  return o;
}

std::string usage() {
  std::string s = kHead;
  for (const OptionDef &sp : kOptions) {
    std::string names = sp.short_name != 0 ? std::string("-") + sp.short_name + ", " : "    ";
    names += "--";
    names += sp.long_name;
    if (sp.value_name != nullptr) {
      names += ' ';
      names += sp.value_name;
    }
    std::string line = "  " + names;
    line +=
        line.size() < kIndent ? std::string(kIndent - line.size(), ' ') : "\n" + std::string(kIndent, ' ');
    s += line + wrap(sp.help) + "\n";
  }
  return s + kTail;
}

std::string version() {
  return std::string("moddet ") + MODDET_VERSION_STRING + " (library " + moddet_version() + ")\n";
}

solve::Result<std::string> read_input(const std::string &name) {
  constexpr std::size_t kMax = std::size_t{64} << 20;
  const bool is_stdin = name == "-";
  std::FILE *f = is_stdin ? stdin : std::fopen(name.c_str(), "rb");
  const std::string shown = is_stdin ? std::string("standard input") : q(name);
  if (f == nullptr)
    return solve::Result<std::string>::fail("cannot open " + shown + ": " + std::strerror(errno));
  std::string text;
  std::vector<char> buf(1 << 16);
  std::size_t got;
  while ((got = std::fread(buf.data(), 1, buf.size(), f)) > 0) {
    text.append(buf.data(), got);
    if (text.size() > kMax) break;
  }
  const bool failed = std::ferror(f) != 0;
  const int err = errno;
  if (!is_stdin) std::fclose(f);
  if (failed) return solve::Result<std::string>::fail("cannot read " + shown + ": " + std::strerror(err));
  if (text.size() > kMax) return solve::Result<std::string>::fail(shown + " holds more than 64 MiB");
  return text;
}

std::string phases(const solve::Job &job, const solve::Solution &sol) {
  const solve::Plan &plan = job.plan;
  const solve::Timings &t = sol.timings;
  char line[512];
  std::string s;
  std::snprintf(line, sizeof line,
                "moddet: plan: %d of %zu primes used, bound below 2^%zu, %zu evaluations per prime in "
                "%lld units, %.3f ms\n",
                sol.result.primes_used, plan.primes.size(),
                plan.bound == 0 ? std::size_t{0} : mpz_sizeinbase(plan.bound.get_mpz_t(), 2),
                plan.evals.size(), static_cast<long long>(plan.units_per_prime), t.plan);
  s += line;
  // Evaluations read from a checkpoint were not computed by this run.
  const long long all = static_cast<long long>(plan.evals.size()) * sol.result.primes_used;
  const long long loaded = std::min<long long>(all, sol.result.evals_loaded);
  const long long computed = all - loaded;
  if (loaded == 0) {
    std::snprintf(line, sizeof line, "moddet: evaluation: %lld determinants of order %d, %.3f ms\n", all,
                  job.pr().order(), t.evaluate);
  } else {
    std::snprintf(line, sizeof line,
                  "moddet: evaluation: %lld determinants of order %d (%lld more read from the checkpoint), "
                  "%.3f ms\n",
                  computed, job.pr().order(), loaded, t.evaluate);
  }
  s += line;
  std::snprintf(line, sizeof line, "moddet: reconstruction (interpolation, Chinese remaindering): %.3f ms\n",
                t.reconstruct);
  s += line;
  std::snprintf(line, sizeof line, "moddet: certificate: %.3f ms\n", t.certify);
  return s + line;
}

}  // namespace moddet::cli
