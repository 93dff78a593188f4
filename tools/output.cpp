#include "output.hpp"

#include <cstdio>
#include <string>
#include <string_view>

namespace moddet_cli {

namespace {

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

std::string term_text(const Problem &pr, const Term &t) {
  std::string s;
  bool bare = true;  // no factor written yet
  if (t.c != 1 || (t.e[0] == 0 && t.e[1] == 0)) {
    s = std::to_string(t.c);
    bare = false;
  }
  for (std::size_t k = 0; k < pr.symbols.size(); ++k) {
    if (t.e[k] == 0) continue;
    if (!bare) s += '*';
    s += pr.symbols[k].name;
    if (t.e[k] > 1) s += '^' + std::to_string(t.e[k]);
    bare = false;
  }
  return s;
}

std::string entry_text(const Entry &e) {
  return e.symbol != 0 ? std::string(1, e.symbol) : std::to_string(e.value);
}

}  // namespace

void print_usage() { std::fputs(kUsage, stdout); }

void print_phases(const Problem &pr, const Result &r) {
  const int m = static_cast<int>(pr.t.size());
  const bool two = pr.symbols.size() == 2;
  const i64 nx = two ? pr.symbols[0].bound : 0, ny = two ? pr.symbols[1].bound : pr.symbols[0].bound;
  std::fprintf(stderr, "moddet: evaluation (callBB): %lld determinants of order %d, %.3f ms\n",
               static_cast<long long>(r.evaluations), m, r.t_eval);
  std::fprintf(stderr, "moddet: inverse table (NewtonInverses): %lld points, %.3f ms\n",
               static_cast<long long>(pr.top + 1), r.t_inv);
  std::fprintf(stderr, "moddet: interpolation (interp2var2): %lld x %lld grid, %.3f ms\n",
               static_cast<long long>(nx + 1), static_cast<long long>(ny + 1), r.t_interp);
  std::fprintf(stderr, "moddet: self-check: %.3f ms\n", r.t_check);
}

void print_text(const Problem &pr, const Result &r) {
  std::printf("modulus: p = %llu\n", static_cast<unsigned long long>(pr.p));
  std::string gen;
  for (std::size_t k = 0; k < pr.t.size(); ++k) gen += (k ? ", " : "") + entry_text(pr.t[k]);
  std::printf("matrix: symmetric Toeplitz of order %zu, generator (%s)\n", pr.t.size(), gen.c_str());
  std::string syms;
  for (const Symbol &s : pr.symbols)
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
    poly += term_text(pr, t);
  }
  std::printf("%s   (mod %llu)\n", poly.c_str(), static_cast<unsigned long long>(pr.p));
  std::string at;
  for (std::size_t s = 0; s < pr.symbols.size(); ++s)
    at += (s ? ", " : "") + std::string(1, pr.symbols[s].name) + " = " + std::to_string(r.point[s]);
  std::printf("self-check at %s: polynomial %llu, detBareissSymmetric %llu: %s\n", at.c_str(),
              static_cast<unsigned long long>(r.poly_value),
              static_cast<unsigned long long>(r.det_value),
              r.poly_value == r.det_value ? "agree" : "DISAGREE");
}

void print_json(const Problem &pr, const Result &r) {
  std::string s;
  auto put = [&s](std::string_view piece) { s.append(piece); };
  auto num = [&s](auto v) { s.append(std::to_string(v)); };
  auto name = [&s](char c) {
    s.push_back('"');
    s.push_back(c);
    s.push_back('"');
  };
  put("{\"modulus\":");
  num(pr.p);
  put(",\"order\":");
  num(pr.t.size());
  put(",\"generator\":[");
  for (std::size_t k = 0; k < pr.t.size(); ++k) {
    if (k) put(",");
    if (pr.t[k].symbol != 0)
      name(pr.t[k].symbol);
    else
      num(pr.t[k].value);
  }
  put("],\"symbols\":[");
  for (std::size_t k = 0; k < pr.symbols.size(); ++k) {
    put(k ? ",{\"name\":" : "{\"name\":");
    name(pr.symbols[k].name);
    put(",\"position\":");
    num(pr.symbols[k].position);
    put(",\"degree_bound\":");
    num(pr.symbols[k].bound);
    put("}");
  }
  put("],\"terms\":[");
  for (std::size_t k = 0; k < r.terms.size(); ++k) {
    put(k ? ",{\"coefficient\":" : "{\"coefficient\":");
    num(r.terms[k].c);
    for (std::size_t v = 0; v < pr.symbols.size(); ++v) {
      put(",");
      name(pr.symbols[v].name);
      put(":");
      num(r.terms[k].e[v]);
    }
    put("}");
  }
  put("],\"evaluations\":");
  num(r.evaluations);
  put(",\"self_check\":{\"point\":{");
  for (std::size_t v = 0; v < pr.symbols.size(); ++v) {
    if (v) put(",");
    name(pr.symbols[v].name);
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

}  // namespace moddet_cli
