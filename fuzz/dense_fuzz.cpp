// The dense-matrix reader on arbitrary bytes, with a small expansion budget
// so that every input runs fast. On failure the message must be one line of
// printable ASCII. On success the matrix must be well formed (order^2
// entries, at most two distinct identifiers in byte order that the entries
// hold, terms in order without zeros, degrees within the limit, rows scaled
// by the least common denominator), read back the same from two other
// writings of it, and give bounds and residues consistent with GMP.
#include <gmpxx.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.hpp"
#include "solve/families/dense_bound.hpp"
#include "solve/families/dense_eval.hpp"
#include "solve/families/dense_input.hpp"
#include "solve/base/limits.hpp"

namespace {

namespace solve = moddet::solve;

void check_message(const std::string &msg) {
  if (msg.empty() || msg.size() > 400) moddet_fuzz::mismatch("a message empty or too long");
  for (char c : msg)
    if (c < 0x20 || c > 0x7e) moddet_fuzz::mismatch("a message with a byte outside printable ASCII");
}

bool identifier(const std::string &s) {
  auto start = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  return !s.empty() && start(s[0]) &&
         std::all_of(s.begin(), s.end(), [&](char c) { return start(c) || (c >= '0' && c <= '9'); });
}

std::string write_entry(const solve::Poly &p, const std::vector<std::string> &v) {
  if (p.is_zero()) return "0";
  std::string s;
  for (const solve::Term &t : p.terms()) {
    if (!s.empty()) s += " + ";
    s += t.c.get_str();
    // Both spellings of a power, by turns.
    for (std::size_t k = 0; k < t.e.size(); ++k)
      if (t.e[k]) s += "*" + v[k] + (k % 2 ? "**" : "^") + std::to_string(t.e[k]);
  }
  return s;
}

// open/close around the matrix and each row; sep between rows.
std::string write(const solve::DenseMatrix &m, const char *open, const char *close, const char *row_open,
                  const char *row_close, const char *sep) {
  std::string s = open;
  for (int r = 0; r < m.order; ++r) {
    s += r ? sep : "";
    s += row_open;
    // A scaled row divided back: the same fractions.
    const std::string over = m.scales.empty() ? "" : ")/" + m.scales[static_cast<std::size_t>(r)].get_str();
    for (int c = 0; c < m.order; ++c)
      s += (c ? ", " : "") + std::string(over.empty() ? "" : "(") + write_entry(m.at(r, c), m.variables) + over;
    s += row_close;
  }
  return s + close;
}

bool same(const solve::DenseMatrix &a, const solve::DenseMatrix &b) {
  return a.order == b.order && a.variables == b.variables && a.scales == b.scales &&
         std::equal(a.entries.begin(), a.entries.end(), b.entries.begin(), b.entries.end());
}

void check_matrix(const solve::DenseMatrix &m, std::uint64_t word) {
  const int n = m.order;
  if (n < 1 || n > solve::kMaxDenseOrder || m.entries.size() != static_cast<std::size_t>(n) * n)
    moddet_fuzz::mismatch("order and entries");
  const std::size_t nv = m.variables.size();
  if (nv > solve::kMaxVariables || !std::all_of(m.variables.begin(), m.variables.end(), identifier) ||
      !std::is_sorted(m.variables.begin(), m.variables.end()) ||
      std::adjacent_find(m.variables.begin(), m.variables.end()) != m.variables.end())
    moddet_fuzz::mismatch("variables");
  std::vector<bool> held(nv, false);
  for (const solve::Poly &p : m.entries) {
    const auto &t = p.terms();
    for (std::size_t k = 0; k < t.size(); ++k) {
      if (t[k].c == 0 || t[k].e.size() > nv || (!t[k].e.empty() && t[k].e.back() == 0))
        moddet_fuzz::mismatch("a term");
      for (std::size_t v = 0; v < t[k].e.size(); ++v) {
        if (t[k].e[v] < 0 || t[k].e[v] > solve::kMaxEntryDegree) moddet_fuzz::mismatch("a term's exponent");
        held[v] = held[v] || t[k].e[v] != 0;
      }
      if (k && !(t[k - 1].e < t[k].e)) moddet_fuzz::mismatch("terms out of order");
    }
  }
  if (std::count(held.begin(), held.end(), true) != static_cast<long>(nv)) moddet_fuzz::mismatch("variables held");
  // A row's scale is its least common denominator: no prime of it divides
  // every scaled entry of the row.
  if (!m.scales.empty()) {
    if (m.scales.size() != static_cast<std::size_t>(n) ||
        std::all_of(m.scales.begin(), m.scales.end(), [](const mpz_class &s) { return s == 1; }))
      moddet_fuzz::mismatch("the scales");
    for (int r = 0; r < n; ++r) {
      mpz_class g = m.scales[static_cast<std::size_t>(r)];
      if (g < 1) moddet_fuzz::mismatch("a scale below 1");
      for (int c = 0; c < n; ++c)
        for (const solve::Term &t : m.at(r, c).terms()) mpz_gcd(g.get_mpz_t(), g.get_mpz_t(), t.c.get_mpz_t());
      if (g != 1) moddet_fuzz::mismatch("a scale larger than the row's denominators");
    }
  }
  // Two other writings read back the same (with the default budget: the
  // writings are expanded already).
  for (const std::string &text : {write(m, "{", "}", "{", "}", ", "), write(m, "[", "]", "", "", ";\n")}) {
    const solve::Result<solve::DenseMatrix> back = solve::parse_dense(text);
    if (!back || !same(*back, m)) moddet_fuzz::mismatch("a writing of the matrix reads differently");
  }
  const solve::DenseDegrees d = solve::degree_bounds(m);
  std::int64_t sum = 0;
  for (std::int64_t b : d.variable) {
    if (b < 0 || b > static_cast<std::int64_t>(n) * solve::kMaxEntryDegree)
      moddet_fuzz::mismatch("a degree bound");
    sum += b;
  }
  if (d.total < 0 || d.total > sum) moddet_fuzz::mismatch("the total degree bound");
  // Order 1: the determinant is the entry.
  const mpz_class b = solve::coefficient_bound(m);
  if (n == 1)
    for (const solve::Term &t : m.entries[0].terms())
      if (abs(t.c) > b) moddet_fuzz::mismatch("the coefficient bound below a coefficient");
  if (n > 8) return;
  constexpr std::uint64_t kPrimes[] = {2, 3, 65521, 4611686018427387847u, 9223372036854775783u};
  const std::uint64_t p = kPrimes[word % 5];
  // Coordinates from the word, a different rotation for each variable.
  std::vector<std::uint64_t> x(nv);
  for (std::size_t v = 0; v < nv; ++v) x[v] = ((word >> (8 + 28 * (v % 2))) * (v + 1) + v) % p;
  std::vector<std::uint64_t> A(static_cast<std::size_t>(n) * n);
  const solve::DenseLayout layout(m);
  solve::DenseResidues(layout, p).evaluate(x.data(), A.data());
  mpz_class P;
  mpz_set_ui(P.get_mpz_t(), p);
  for (std::size_t k = 0; k < A.size(); ++k) {
    mpz_class v = 0;
    for (const solve::Term &t : m.entries[k].terms()) {
      mpz_class term = t.c;
      for (std::size_t var = 0; var < t.e.size(); ++var) {
        mpz_class X, a;
        mpz_set_ui(X.get_mpz_t(), x[var]);
        mpz_powm_ui(a.get_mpz_t(), X.get_mpz_t(), static_cast<unsigned long>(t.e[var]), P.get_mpz_t());
        term *= a;
      }
      v += term;
    }
    mpz_fdiv_r(v.get_mpz_t(), v.get_mpz_t(), P.get_mpz_t());
    if (v != mpz_class(std::to_string(A[k]))) moddet_fuzz::mismatch("an entry's residue");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  moddet_fuzz::Input in(data, size);
  const std::uint64_t word = in.word();
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  const solve::Result<solve::DenseMatrix> m =
      solve::parse_dense(text, {std::uint64_t{1} << 16, std::uint64_t{1} << 22});
  if (!m) {
    check_message(m.error());
    if (m.code() != solve::Exit::BadInput) moddet_fuzz::mismatch("a failure that is not bad input");
    return 0;
  }
  check_matrix(*m, word);
  return 0;
}
