// The moddet program's parser, called in process: the bytes, split at NUL
// bytes, are the arguments. On success the options and the problem must be
// consistent (a prime modulus below 2^63, one or two symbols at their
// positions, the order within the limit, every number reduced below p and
// equal to GMP's residue); on failure the message must be one line of text.
// The primality test and the reduction are also checked alone against GMP.
#include <gmpxx.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.hpp"
#include "parse.hpp"

namespace {

using moddet_cli::u64;

using moddet_fuzz::split_args;

[[noreturn]] void defect(const char *what, const std::vector<std::string> &args, const std::string &detail) {
  moddet_fuzz::args_mismatch(what, "arguments", args, detail);
}

bool digits_only(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

mpz_class from_digits(std::string_view s) { return mpz_class(std::string(s), 10); }

u64 to_u64(const mpz_class &z) {
  // mpz_get_ui is 64 bits on the platforms this builds for.
  static_assert(sizeof(unsigned long) == 8);
  return mpz_get_ui(z.get_mpz_t());
}

bool gmp_prime(u64 n) {
  mpz_class z;
  mpz_set_ui(z.get_mpz_t(), n);
  // Baillie-PSW first: no pseudoprime below 2^64 exists.
  return mpz_probab_prime_p(z.get_mpz_t(), 30) > 0;
}

void check_prime(u64 n, const std::vector<std::string> &args) {
  if (moddet_cli::is_prime(n) != gmp_prime(n))
    defect("is_prime disagrees with GMP", args, "n = " + std::to_string(n));
}

// The residue of [+-]?[0-9]+ modulo p by GMP; false for any other shape.
bool gmp_reduce(std::string_view s, u64 p, u64 &out) {
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (!digits_only(s)) return false;
  mpz_class z = from_digits(s);
  if (negative) z = -z;
  mpz_class m;
  mpz_set_ui(m.get_mpz_t(), p);
  mpz_class r;
  mpz_fdiv_r(r.get_mpz_t(), z.get_mpz_t(), m.get_mpz_t());
  out = to_u64(r);
  return true;
}

void check_reduce(std::string_view s, u64 p, const std::vector<std::string> &args) {
  u64 want = 0;
  const bool shaped = gmp_reduce(s, p, want);
  const std::optional<u64> got = moddet_cli::reduce_decimal(s, p);
  if (got.has_value() != shaped || (shaped && *got != want))
    defect("reduce_decimal disagrees with GMP", args,
           "text '" + std::string(s) + "', p = " + std::to_string(p) + ", GMP " +
               (shaped ? std::to_string(want) : "none") + ", got " +
               (got ? std::to_string(*got) : "none"));
}

void check_word(std::string_view s, const std::vector<std::string> &args) {
  const std::optional<u64> got = moddet_cli::parse_word(s);
  bool fits = false;
  u64 want = 0;
  if (digits_only(s)) {
    mpz_class z = from_digits(s);
    fits = mpz_sizeinbase(z.get_mpz_t(), 2) <= 64;
    if (fits) want = to_u64(z);
  }
  if (got.has_value() != fits || (fits && *got != want))
    defect("parse_word disagrees with GMP", args, "text '" + std::string(s) + "'");
  if (got) check_prime(*got, args);
}

// One line of text: a message may quote an argument, so it holds no more
// line breaks than the arguments do, and it neither starts nor ends with one.
void check_message(const std::string &msg, const std::vector<std::string> &args) {
  std::size_t breaks = 0;
  for (const auto &a : args) breaks += static_cast<std::size_t>(std::count(a.begin(), a.end(), '\n'));
  if (msg.empty() || msg.front() == '\n' || msg.back() == '\n' ||
      static_cast<std::size_t>(std::count(msg.begin(), msg.end(), '\n')) > breaks)
    defect("bad error message", args, "message '" + msg + "'");
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// An independent reading of the vector: its tokens, and whether it makes a
// valid problem modulo p.
struct Reference {
  std::vector<std::string_view> tokens;
  bool valid = true;
};

Reference read_vector(std::string_view text, u64 p) {
  Reference ref;
  for (std::size_t start = 0;;) {
    const std::size_t comma = text.find(',', start);
    ref.tokens.push_back(trim_blanks(text.substr(start, comma == text.npos ? text.npos : comma - start)));
    if (comma == text.npos) break;
    start = comma + 1;
  }
  const std::size_t m = ref.tokens.size();
  if (m > static_cast<std::size_t>(moddet_cli::kMaxOrder)) ref.valid = false;
  std::size_t pos[2] = {0, 0};
  u64 ignored;
  for (std::size_t k = 0; k < m && ref.valid; ++k) {
    std::string_view t = ref.tokens[k];
    if (t == "u" || t == "w") {
      std::size_t &at = pos[t == "w"];
      if (at != 0) ref.valid = false;
      at = k + 1;
    } else if (!gmp_reduce(t, p, ignored)) {
      ref.valid = false;
    }
  }
  if (!ref.valid) return ref;
  if (pos[0] == 0 && pos[1] == 0) ref.valid = false;
  u64 top = 0;
  for (std::size_t k : pos)
    if (k != 0) top = std::max<u64>(top, k == 1 ? m : std::min<u64>(2 * (m - k + 1), m));
  if (p < top + 2) ref.valid = false;
  return ref;
}

void check_problem(const moddet_cli::Options &o, const std::vector<std::string> &args) {
  const Reference ref = read_vector(o.vector, o.p);
  const moddet_cli::Parsed<moddet_cli::Problem> got = moddet_cli::make_problem(o);
  if (!got) {
    check_message(got.error, args);
    if (ref.valid) defect("a valid vector rejected", args, "message '" + got.error + "'");
    return;
  }
  if (!ref.valid) defect("an invalid vector accepted", args, "vector '" + o.vector + "'");
  const moddet_cli::Problem &pr = *got.value;
  if (pr.p != o.p || pr.seed != o.seed || pr.json != o.json || pr.verbose != o.verbose)
    defect("the problem does not carry the options", args, "");
  const std::size_t m = pr.t.size();
  if (m != ref.tokens.size() || m == 0 || m > static_cast<std::size_t>(moddet_cli::kMaxOrder))
    defect("wrong order", args, "order " + std::to_string(m));
  std::size_t symbol_entries = 0;
  for (std::size_t k = 0; k < m; ++k) {
    const moddet_cli::Entry &e = pr.t[k];
    std::string_view tok = ref.tokens[k];
    if (e.symbol != 0) {
      ++symbol_entries;
      if (tok.size() != 1 || tok[0] != e.symbol)
        defect("a symbol where the vector has none", args, "entry " + std::to_string(k + 1));
      continue;
    }
    u64 want = 0;
    if (!gmp_reduce(tok, pr.p, want) || e.value != want || e.value >= pr.p)
      defect("an entry is not GMP's residue", args,
             "entry " + std::to_string(k + 1) + " '" + std::string(tok) + "' gives " + std::to_string(e.value) +
                 ", GMP " + std::to_string(want) + ", p = " + std::to_string(pr.p));
  }
  const std::size_t ns = pr.symbols.size();
  if (ns < 1 || ns > 2 || ns != symbol_entries) defect("wrong number of symbols", args, std::to_string(ns));
  if (ns == 2 && (pr.symbols[0].name != 'u' || pr.symbols[1].name != 'w' ||
                  pr.symbols[0].position == pr.symbols[1].position))
    defect("two symbols out of order or at one position", args, "");
  moddet_cli::i64 top = 0;
  for (const moddet_cli::Symbol &s : pr.symbols) {
    if (s.name != 'u' && s.name != 'w') defect("a symbol of another name", args, "");
    if (s.position < 1 || static_cast<std::size_t>(s.position) > m || pr.t[s.position - 1].symbol != s.name)
      defect("a symbol at the wrong position", args, std::to_string(s.position));
    const moddet_cli::i64 k = s.position, mm = static_cast<moddet_cli::i64>(m);
    const moddet_cli::i64 bound = std::min(k == 1 ? mm : 2 * (mm - k + 1), mm);
    if (s.bound != bound || s.bound != moddet_cli::degree_bound(s.position, static_cast<int>(m)))
      defect("wrong degree bound", args, std::to_string(s.bound) + " for " + std::to_string(bound));
    top = std::max(top, s.bound);
  }
  if (pr.top != top || pr.p < static_cast<u64>(top) + 2) defect("wrong top bound or prime too small", args, "");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::vector<std::string> args = split_args(data, size);

  // The pieces alone: every argument as a word, as an integer modulo a few
  // primes (one of them the smallest), and the leading bytes as a word to test.
  std::size_t which = size;
  for (const std::string &a : args) {
    check_word(a, args);
    check_reduce(a, 2, args);
    check_reduce(a, moddet_fuzz::kPrimes[which++ % moddet_fuzz::kNumPrimes], args);
    check_reduce(a, moddet_cli::kDefaultPrime, args);
  }
  moddet_fuzz::Input in(data, size);
  const u64 w = in.word();
  check_prime(w, args);
  check_prime(w | 1, args);

  std::vector<std::string_view> views(args.begin(), args.end());
  const moddet_cli::Parsed<moddet_cli::Options> o = moddet_cli::parse_args(views);
  if (!o) {
    check_message(o.error, args);
    return 0;
  }
  if (!o.error.empty()) defect("options with a message", args, o.error);
  if (o.value->help) {
    if (std::none_of(args.begin(), args.end(), [](const std::string &a) { return a == "-h" || a == "--help"; }))
      defect("help without -h", args, "");
    return 0;
  }
  const u64 p = o.value->p;
  if (p >= (u64{1} << 63) || !gmp_prime(p)) defect("the modulus is not a prime below 2^63", args, std::to_string(p));
  check_problem(*o.value, args);
  return 0;
}
