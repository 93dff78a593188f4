// moddet: the determinant of a symmetric Toeplitz matrix with one or two symbolic
// entries, modulo a word prime, as a polynomial in the symbols. It runs the
// library's black-box pipeline: callBB over a grid of points, NewtonInverses
// for the points, interp2var2 for the coefficients; then it checks the result
// at a random point off the grid against detBareissSymmetric.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "arith/word.hpp"
#include "moddet.h"

namespace {

using moddet::detail::i64;
using moddet::detail::u128;
using moddet::detail::u64;

constexpr u64 kDefaultPrime = 9223372036854775783u;  // 2^63 - 25
constexpr u64 kDefaultSeed = 1;
// Order 10 in u and w: degree bounds 8 and 4, a grid of 45 determinants.
constexpr const char kExample[] = "4,2,0,1,3,0,u,1,w,2";
// Keeps the grid of values within (kMaxOrder + 1)^2 words (128 MiB) and the
// dense fallback's m * m within a 32-bit int.
constexpr int kMaxOrder = 4096;
constexpr int kBadInput = 2;

constexpr const char kUsage[] =
    "Usage: moddet [OPTIONS] [VECTOR]\n"
    "\n"
    "Computes, modulo a prime p, the determinant of the order-m symmetric Toeplitz\n"
    "matrix T[i][j] = t(|i - j| + 1) whose generator vector VECTOR = t1,...,tm holds\n"
    "one or two symbols, as a polynomial in those symbols, through the library's\n"
    "pipeline (callBB, NewtonInverses, interp2var2). It then checks the polynomial\n"
    "at a random point off the interpolation grid against detBareissSymmetric.\n"
    "\n"
    "VECTOR   comma-separated entries: integers of any size and sign, reduced\n"
    "         modulo p, and the symbols u and w, each at most once, at least one\n"
    "         of them; at most 4096 entries; for example 3,u,1,w,7 or\n"
    "         -2,u,10000000000000000000000.\n"
    "         Without VECTOR the built-in example 4,2,0,1,3,0,u,1,w,2 runs.\n"
    "\n"
    "Options:\n"
    "  -p, --prime P   the prime modulus, below 2^63 (default 9223372036854775783,\n"
    "                  that is 2^63 - 25)\n"
    "      --json      print the result as one JSON object: modulus, order,\n"
    "                  generator, symbols with positions and degree bounds, the\n"
    "                  non-zero terms, the number of evaluations, the self-check\n"
    "  -s, --seed S    seed of the random self-check point (default 1)\n"
    "  -v, --verbose   report on stderr the time of each phase and the number of\n"
    "                  determinant evaluations\n"
    "  -h, --help      print this text and exit\n"
    "      --          end of options (a VECTOR may also start with a minus sign)\n"
    "\n"
    "A symbol at position k fills c entries of T, c = m for k = 1 and 2(m - k + 1)\n"
    "otherwise; its degree bound is min(c, m). The points are 0, 1, ..., D, D the\n"
    "largest bound, and the self-check point lies beyond them, so p must exceed\n"
    "D + 1. With one symbol the grid is a single column: callBB gets i1 = i2, the\n"
    "symbol's position, and a first bound of 0.\n"
    "\n"
    "Output: the polynomial, terms by total degree (highest first) and then by the\n"
    "degree in u, coefficients as residues in 0..p-1; then the self-check line.\n"
    "\n"
    "Exit status: 0 when the self-check agrees; 1 when it disagrees (a library\n"
    "bug); 2 for bad input (one message on stderr).\n";

[[noreturn]] void bad_input(const std::string &msg) {
  std::fprintf(stderr, "moddet: %s (see moddet --help)\n", msg.c_str());
  std::exit(kBadInput);
}

u64 mul_mod(u64 a, u64 b, u64 n) { return static_cast<u64>(static_cast<u128>(a) * b % n); }

u64 pow_mod(u64 a, u64 e, u64 n) {
  u64 r = 1 % n;
  for (a %= n; e != 0; e >>= 1) {
    if (e & 1) r = mul_mod(r, a, n);
    a = mul_mod(a, a, n);
  }
  return r;
}

// Miller-Rabin with the first twelve primes as bases: exact below 3.3 * 10^24.
bool is_prime(u64 n) {
  constexpr u64 kBases[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37};
  if (n < 2) return false;
  for (u64 b : kBases) {
    if (n == b) return true;
    if (n % b == 0) return false;
  }
  u64 d = n - 1;
  int s = 0;
  while ((d & 1) == 0) {
    d >>= 1;
    ++s;
  }
  for (u64 b : kBases) {
    u64 x = pow_mod(b, d, n);
    if (x == 1 || x == n - 1) continue;
    bool composite = true;
    for (int r = 1; r < s && composite; ++r) {
      x = mul_mod(x, x, n);
      if (x == n - 1) composite = false;
    }
    if (composite) return false;
  }
  return true;
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A plain decimal below 2^64; false for anything else.
bool parse_word(std::string_view s, u64 &out) {
  if (!all_digits(s)) return false;
  u64 v = 0;
  for (char c : s) {
    u64 d = static_cast<u64>(c - '0');
    if (v > (~u64{0} - d) / 10) return false;
    v = v * 10 + d;
  }
  out = v;
  return true;
}

std::string_view trim(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

struct Entry {
  char symbol = 0;  // 'u', 'w', or 0 for a number
  u64 value = 0;    // the residue of a number
};

struct Symbol {
  char name;
  int position;  // counted from 1
  i64 bound;
};

// Entries of a comma-separated list, numbers reduced modulo p digit by digit.
std::vector<Entry> parse_vector(std::string_view text, u64 p) {
  std::vector<Entry> out;
  if (trim(text).empty()) bad_input("the generator vector is empty");
  std::size_t start = 0;
  for (;;) {
    std::size_t comma = text.find(',', start);
    std::string_view raw = text.substr(start, comma == std::string_view::npos ? text.npos : comma - start);
    std::string_view tok = trim(raw);
    const std::string where = "entry " + std::to_string(out.size() + 1);
    if (tok.empty()) bad_input(where + " of the generator vector is empty");
    if (static_cast<int>(out.size()) == kMaxOrder)
      bad_input("the generator vector has more than " + std::to_string(kMaxOrder) + " entries");
    Entry e;
    if (tok == "u" || tok == "w") {
      e.symbol = tok[0];
    } else {
      bool negative = false;
      std::string_view digits = tok;
      if (digits.front() == '-' || digits.front() == '+') {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
      }
      if (!all_digits(digits))
        bad_input(where + " '" + std::string(tok) +
                  "' is neither an integer nor one of the symbols u, w");
      u64 r = 0;
      for (char c : digits) r = static_cast<u64>((static_cast<u128>(r) * 10 + static_cast<u64>(c - '0')) % p);
      e.value = negative && r != 0 ? p - r : r;
    }
    out.push_back(e);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

// The number of entries of the order-m matrix that position k fills, capped at m.
i64 degree_bound(int k, int m) {
  i64 filled = k == 1 ? m : 2 * static_cast<i64>(m - k + 1);
  return std::min<i64>(filled, m);
}

struct Term {
  i64 e[2];  // exponents of the symbols, in the order of `symbols`
  u64 c;
};

struct Result {
  u64 p;
  std::vector<Entry> t;
  std::vector<Symbol> symbols;  // u before w
  std::vector<Term> terms;      // non-zero, by total degree then first exponent, descending
  i64 evaluations;
  u64 point[2];
  u64 poly_value, det_value;
};

struct Options {
  u64 p = kDefaultPrime;
  u64 seed = kDefaultSeed;
  bool json = false, verbose = false;
  std::string vector = kExample;
};

Options parse_args(int argc, char **argv) {
  Options o;
  bool have_vector = false, options_done = false;
  const char *prime_text = nullptr;
  auto value_of = [&](int &i, std::string_view arg, std::string_view name) -> const char * {
    if (arg.size() > name.size()) return argv[i] + name.size() + 1;  // --name=VALUE
    if (i + 1 >= argc) bad_input("option " + std::string(arg) + " needs a value");
    return argv[++i];
  };
  auto is_long = [](std::string_view arg, std::string_view name) {
    return arg == name || (arg.size() > name.size() && arg.substr(0, name.size()) == name &&
                           arg[name.size()] == '=');
  };
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    bool looks_like_option = !options_done && arg.size() >= 1 && arg[0] == '-' &&
                             !(arg.size() >= 2 && arg[1] >= '0' && arg[1] <= '9');
    if (!looks_like_option) {
      if (have_vector) bad_input("more than one generator vector given: '" + std::string(arg) + "'");
      o.vector = std::string(arg);
      have_vector = true;
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == "-h" || arg == "--help") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (arg == "--json") {
      o.json = true;
    } else if (arg == "-v" || arg == "--verbose") {
      o.verbose = true;
    } else if (arg == "-p" || is_long(arg, "--prime")) {
      prime_text = arg == "-p" ? value_of(i, arg, "-p") : value_of(i, arg, "--prime");
    } else if (arg == "-s" || is_long(arg, "--seed")) {
      const char *s = arg == "-s" ? value_of(i, arg, "-s") : value_of(i, arg, "--seed");
      if (!parse_word(s, o.seed)) bad_input("the seed '" + std::string(s) + "' is not a decimal word");
    } else {
      bad_input("unknown option '" + std::string(arg) + "'");
    }
  }
  if (prime_text != nullptr) {
    u64 p;
    if (!parse_word(prime_text, p) || p >= (u64{1} << 63))
      bad_input("the modulus '" + std::string(prime_text) + "' is not a decimal number below 2^63");
    if (!is_prime(p)) bad_input("the modulus " + std::to_string(p) + " is not prime");
    o.p = p;
  }
  return o;
}

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

Result run(const Options &o) {
  Result r;
  r.p = o.p;
  r.t = parse_vector(o.vector, o.p);
  const int m = static_cast<int>(r.t.size());
  for (char name : {'u', 'w'}) {
    int found = 0;
    for (int k = 0; k < m; ++k) {
      if (r.t[k].symbol != name) continue;
      if (found != 0)
        bad_input(std::string("the symbol ") + name + " appears twice (entries " +
                  std::to_string(found) + " and " + std::to_string(k + 1) + ")");
      found = k + 1;
    }
    if (found != 0) r.symbols.push_back({name, found, degree_bound(found, m)});
  }
  if (r.symbols.empty()) bad_input("the generator vector holds no symbol (u or w)");

  i64 top = 0;
  for (const Symbol &s : r.symbols) top = std::max(top, s.bound);
  // Points 0..top and one residue beyond them for the self-check.
  if (o.p < static_cast<u64>(top) + 2)
    bad_input("the prime " + std::to_string(o.p) + " is too small: degree bound " +
              std::to_string(top) + " needs " + std::to_string(top + 2) +
              " distinct residues (the points and one off-grid point)");

  std::vector<u64> g(m), X(static_cast<std::size_t>(top) + 1), Q(X.size());
  for (int k = 0; k < m; ++k) g[k] = r.t[k].value;  // 0 stands in at the symbols
  for (std::size_t i = 0; i < X.size(); ++i) X[i] = i;

  // One symbol: the grid is one column, and callBB's inner store at the
  // symbol's position is the one that counts.
  const bool two = r.symbols.size() == 2;
  const int i1 = r.symbols[0].position, i2 = two ? r.symbols[1].position : i1;
  const i64 nx = two ? r.symbols[0].bound : 0, ny = two ? r.symbols[1].bound : r.symbols[0].bound;
  std::vector<u64> V(static_cast<std::size_t>((nx + 1) * (ny + 1)));

  auto t0 = std::chrono::steady_clock::now();
  r.evaluations = callBB(g.data(), m, i1, i2, nx, ny, X.data(), V.data(), o.p, 0);
  const double t_eval = ms_since(t0);
  t0 = std::chrono::steady_clock::now();
  NewtonInverses(X.data(), top + 1, Q.data(), o.p);
  const double t_inv = ms_since(t0);
  t0 = std::chrono::steady_clock::now();
  interp2var2(0, 0, nx, ny, top, X.data(), Q.data(), V.data(), o.p);
  const double t_interp = ms_since(t0);

  for (i64 j = 0; j <= ny; ++j)
    for (i64 i = 0; i <= nx; ++i) {
      u64 c = V[static_cast<std::size_t>(i + j * (nx + 1))];
      if (c == 0) continue;
      r.terms.push_back(two ? Term{{i, j}, c} : Term{{j, 0}, c});
    }
  std::sort(r.terms.begin(), r.terms.end(), [](const Term &a, const Term &b) {
    i64 da = a.e[0] + a.e[1], db = b.e[0] + b.e[1];
    return da != db ? da > db : a.e[0] > b.e[0];
  });

  // Self-check at a point beyond the interpolation points in every coordinate.
  t0 = std::chrono::steady_clock::now();
  std::mt19937_64 gen(o.seed);
  std::uniform_int_distribution<u64> off_grid(static_cast<u64>(top) + 1, o.p - 1);
  r.point[0] = off_grid(gen);
  r.point[1] = two ? off_grid(gen) : 0;
  const RECIP R = recip1(o.p);
  if (two) {
    // Horner in w over the rows, each row a polynomial in u.
    u64 acc = 0;
    for (i64 j = ny; j >= 0; --j)
      acc = add64s(moddet::detail::mulrec(acc, r.point[1], R),
                   poleval(V.data() + j * (nx + 1), nx, r.point[0], o.p, R), o.p);
    r.poly_value = acc;
  } else {
    r.poly_value = poleval(V.data(), ny, r.point[0], o.p, R);
  }
  std::vector<u64> sub = g;
  for (std::size_t s = 0; s < r.symbols.size(); ++s) sub[r.symbols[s].position - 1] = r.point[s];
  r.det_value = detBareissSymmetric(sub.data(), m - 1, o.p);
  const double t_check = ms_since(t0);

  if (o.verbose) {
    std::fprintf(stderr, "moddet: evaluation (callBB): %lld determinants of order %d, %.3f ms\n",
                 static_cast<long long>(r.evaluations), m, t_eval);
    std::fprintf(stderr, "moddet: inverse table (NewtonInverses): %lld points, %.3f ms\n",
                 static_cast<long long>(top + 1), t_inv);
    std::fprintf(stderr, "moddet: interpolation (interp2var2): %lld x %lld grid, %.3f ms\n",
                 static_cast<long long>(nx + 1), static_cast<long long>(ny + 1), t_interp);
    std::fprintf(stderr, "moddet: self-check: %.3f ms\n", t_check);
  }
  return r;
}

std::string term_text(const Result &r, const Term &t) {
  std::string s;
  bool bare = true;  // no factor written yet
  if (t.c != 1 || (t.e[0] == 0 && t.e[1] == 0)) {
    s = std::to_string(t.c);
    bare = false;
  }
  for (std::size_t k = 0; k < r.symbols.size(); ++k) {
    if (t.e[k] == 0) continue;
    if (!bare) s += '*';
    s += r.symbols[k].name;
    if (t.e[k] > 1) s += '^' + std::to_string(t.e[k]);
    bare = false;
  }
  return s;
}

std::string entry_text(const Entry &e) {
  return e.symbol != 0 ? std::string(1, e.symbol) : std::to_string(e.value);
}

void print_text(const Result &r) {
  std::printf("modulus: p = %llu\n", static_cast<unsigned long long>(r.p));
  std::string gen;
  for (std::size_t k = 0; k < r.t.size(); ++k) gen += (k ? ", " : "") + entry_text(r.t[k]);
  std::printf("matrix: symmetric Toeplitz of order %zu, generator (%s)\n", r.t.size(), gen.c_str());
  std::string syms;
  for (const Symbol &s : r.symbols)
    syms += (syms.empty() ? "" : ", ") + std::string(1, s.name) + " at position " +
            std::to_string(s.position) + " (degree bound " + std::to_string(s.bound) + ")";
  std::printf("symbols: %s\n", syms.c_str());
  // One line per total degree, highest first.
  std::string poly = "det =";
  if (r.terms.empty()) poly += " 0";
  for (std::size_t k = 0; k < r.terms.size(); ++k) {
    const Term &t = r.terms[k];
    bool new_degree = k == 0 || t.e[0] + t.e[1] != r.terms[k - 1].e[0] + r.terms[k - 1].e[1];
    if (k == 0)
      poly += ' ';
    else
      poly += new_degree ? "\n    + " : " + ";
    poly += term_text(r, t);
  }
  std::printf("%s   (mod %llu)\n", poly.c_str(), static_cast<unsigned long long>(r.p));
  std::string at;
  for (std::size_t s = 0; s < r.symbols.size(); ++s)
    at += (s ? ", " : "") + std::string(1, r.symbols[s].name) + " = " + std::to_string(r.point[s]);
  std::printf("self-check at %s: polynomial %llu, detBareissSymmetric %llu: %s\n", at.c_str(),
              static_cast<unsigned long long>(r.poly_value),
              static_cast<unsigned long long>(r.det_value),
              r.poly_value == r.det_value ? "agree" : "DISAGREE");
}

void print_json(const Result &r) {
  std::string s;
  auto put = [&s](std::string_view piece) { s.append(piece); };
  auto num = [&s](auto v) { s.append(std::to_string(v)); };
  auto name = [&s](char c) {
    s.push_back('"');
    s.push_back(c);
    s.push_back('"');
  };
  put("{\"modulus\":");
  num(r.p);
  put(",\"order\":");
  num(r.t.size());
  put(",\"generator\":[");
  for (std::size_t k = 0; k < r.t.size(); ++k) {
    if (k) put(",");
    if (r.t[k].symbol != 0)
      name(r.t[k].symbol);
    else
      num(r.t[k].value);
  }
  put("],\"symbols\":[");
  for (std::size_t k = 0; k < r.symbols.size(); ++k) {
    put(k ? ",{\"name\":" : "{\"name\":");
    name(r.symbols[k].name);
    put(",\"position\":");
    num(r.symbols[k].position);
    put(",\"degree_bound\":");
    num(r.symbols[k].bound);
    put("}");
  }
  put("],\"terms\":[");
  for (std::size_t k = 0; k < r.terms.size(); ++k) {
    put(k ? ",{\"coefficient\":" : "{\"coefficient\":");
    num(r.terms[k].c);
    for (std::size_t v = 0; v < r.symbols.size(); ++v) {
      put(",");
      name(r.symbols[v].name);
      put(":");
      num(r.terms[k].e[v]);
    }
    put("}");
  }
  put("],\"evaluations\":");
  num(r.evaluations);
  put(",\"self_check\":{\"point\":{");
  for (std::size_t v = 0; v < r.symbols.size(); ++v) {
    if (v) put(",");
    name(r.symbols[v].name);
    put(":");
    num(r.point[v]);
  }
  put("},\"polynomial\":");
  num(r.poly_value);
  put(",\"determinant\":");
  num(r.det_value);
  put(r.poly_value == r.det_value ? ",\"agree\":true}}" : ",\"agree\":false}}");
  std::puts(s.c_str());
}

}  // namespace

int main(int argc, char **argv) {
  const Options o = parse_args(argc, argv);
  const Result r = run(o);
  if (o.json)
    print_json(r);
  else
    print_text(r);
  if (r.poly_value != r.det_value) {
    std::fprintf(stderr,
                 "moddet: self-check failed: the interpolated polynomial and the determinant "
                 "differ at the check point (a library bug)\n");
    return 1;
  }
  return 0;
}
