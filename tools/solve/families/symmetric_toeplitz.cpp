#include "solve/families/symmetric_toeplitz.hpp"

#include <algorithm>
#include <random>

#include "solve/base/bounds.hpp"
#include "solve/base/calibrate.hpp"
#include "solve/base/limits.hpp"
#include "moddet.h"

namespace moddet::solve {

namespace {

// The number of entries of the order-m matrix that position k fills, capped at m.
i64 degree_bound(int k, int m) {
  const i64 filled = k == 1 ? m : 2 * static_cast<i64>(m - k + 1);
  return std::min<i64>(filled, m);
}

std::vector<Structured::Slot> slots_of(const std::vector<Symbol> &symbols) {
  std::vector<Structured::Slot> slots;
  for (const Symbol &s : symbols)
    slots.push_back({s.name,
                     {static_cast<std::size_t>(s.position - 1)},
                     s.bound,
                     "at position " + std::to_string(s.position),
                     ",\"position\":" + std::to_string(s.position)});
  return slots;
}

}  // namespace

// The order is read before t moves (a by-value argument may be built first).
SymmetricToeplitz::SymmetricToeplitz(std::vector<Entry> t, std::vector<Symbol> symbols, bool minors)
    : SymmetricToeplitz(static_cast<int>(t.size()), std::move(t), std::move(symbols), minors) {}

SymmetricToeplitz::SymmetricToeplitz(int m, std::vector<Entry> &&t, std::vector<Symbol> symbols, bool minors)
    : Structured(m, std::move(t), slots_of(symbols), minors), symbols_(std::move(symbols)) {}

Result<SymmetricToeplitz> parse_symmetric_toeplitz(std::string_view text, bool minors) {
  Result<std::vector<Entry>> t = parse_entry_list(text, "the generator vector", kMaxOrder, false);
  if (!t) return Result<SymmetricToeplitz>::fail(t.error());
  return make_symmetric_toeplitz(std::move(*t), minors);
}

Result<SymmetricToeplitz> symmetric_toeplitz_of(std::span<const std::string> tokens, bool minors) {
  Result<std::vector<Entry>> t = entries_of(tokens, "the generator vector", kMaxOrder, false);
  if (!t) return Result<SymmetricToeplitz>::fail(t.error());
  return make_symmetric_toeplitz(std::move(*t), minors);
}

Result<SymmetricToeplitz> make_symmetric_toeplitz(std::vector<Entry> entries, bool minors) {
  using R = Result<SymmetricToeplitz>;
  const int m = static_cast<int>(entries.size());
  std::vector<Symbol> symbols;
  for (char name : {'u', 'w'}) {
    const Result<std::size_t> found = find_symbol(entries, name);
    if (!found) return R::fail(found.error());
    if (*found != 0) symbols.push_back({name, static_cast<int>(*found), degree_bound(static_cast<int>(*found), m)});
  }
  return SymmetricToeplitz(std::move(entries), std::move(symbols), minors);
}

// On the torus |u| = |w| = 1 an entry that is an integer c plus symbols with
// coefficients +-1 has absolute value at most |c| + (number of symbols).
// Hadamard's inequality bounds |det| there by the product of the rows' norms,
// and every coefficient of a polynomial is at most its maximum on the torus
// (Cauchy's integral formula). The bound is taken for T itself, where row i
// holds a_{|i-j|}, a_k = |t_k| (1 at a symbol), and for D T with D = I -+ N
// (row i minus or plus row i + 1, i < m - 1; det D = 1), where row i holds
// d_k = |t_{k+1} -+ t_k| for k = 0..i and k = 0..m-2-i: small for slowly
// varying or alternating generators. H2 is the least squared product, computed
// exactly, and B = ceil(sqrt(H2)) never undercounts.
// Every leading minor at once: the structured families' bound.
mpz_class SymmetricToeplitz::coefficient_bound() const {
  if (minors()) return Structured::coefficient_bound();
  const std::vector<Entry> &t = generator();
  const int m = order();
  std::vector<mpz_class> a(static_cast<std::size_t>(m));
  for (int k = 0; k < m; ++k) a[k] = t[k].symbol != 0 ? mpz_class(1) : mpz_class(abs(t[k].value));
  const std::vector<mpz_class> pa = square_prefix(a);

  // T: row i sums a_0..a_i and a_1..a_{m-1-i}.
  std::vector<mpz_class> rows(static_cast<std::size_t>(m));
  for (int i = 0; i < m; ++i) rows[i] = pa[i + 1] + pa[m - i] - pa[1];
  mpz_class h2 = product(rows);

  for (int sign : {-1, 1}) {
    std::vector<mpz_class> d(static_cast<std::size_t>(std::max(0, m - 1)));
    for (int k = 0; k + 1 < m; ++k) {
      const Entry &x = t[k], &y = t[k + 1];
      d[k] = abs(mpz_class(y.value + sign * x.value)) + (x.symbol != 0) + (y.symbol != 0);
    }
    const std::vector<mpz_class> pd = square_prefix(d);
    // Rows 0..m-2 of D T; the last row is T's.
    for (int i = 0; i + 1 < m; ++i) rows[i] = pd[i + 1] + pd[m - 1 - i];
    rows[m - 1] = pa[m];
    h2 = std::min(h2, product(rows));
  }
  return ceil_sqrt(h2);
}

// The points in batches of interleaved lanes: lane l's generator is
// T[i * lanes + l], the same words but at the symbols' positions. Each value
// is detBareissSymmetric's; a lane that meets a zero pivot costs O(m^2), not
// the dense fallback.
void SymmetricToeplitz::evaluate(u64 p, std::span<const u64> points, std::span<u64> out) const {
  if (minors()) return Structured::evaluate(p, points, out);
  const std::vector<u64> g = residues(generator(), p);
  const int m = order();
  const std::vector<Symbol> &symbols = symbols_;
  const std::size_t ns = symbols.size();
  const i64 count = static_cast<i64>(ns == 0 ? out.size() : points.size() / ns);
  const int width = detBareissSymmetricBatchWidth(m - 1);
  std::vector<u64> T(static_cast<std::size_t>(m) * static_cast<std::size_t>(std::min<i64>(width, count)));
  for (i64 k0 = 0; k0 < count; k0 += width) {
    const int lanes = static_cast<int>(std::min<i64>(width, count - k0));
    for (int i = 0; i < m; ++i) std::fill_n(T.begin() + i * lanes, lanes, g[i]);
    for (int l = 0; l < lanes; ++l)
      for (std::size_t s = 0; s < ns; ++s)
        T[(symbols[s].position - 1) * lanes + l] = points[static_cast<std::size_t>(k0 + l) * ns + s];
    detBareissSymmetricBatch(T.data(), m - 1, lanes, p, out.data() + k0);
  }
}

void SymmetricToeplitz::reference(std::span<const u64> point, u64 p, std::span<const int> which, u64 *out) const {
  if (minors()) return Structured::reference(point, p, which, out);
  std::vector<u64> g = residues(generator(), p);
  for (std::size_t k = 0; k < symbols_.size(); ++k) g[symbols_[k].position - 1] = point[k];
  out[0] = detBareissSymmetric(g.data(), order() - 1, p);
}

std::string SymmetricToeplitz::reference_name() const {
  return minors() ? Structured::reference_name() : "determinant";
}

u64 SymmetricToeplitz::work_words() const {
  return minors() ? Structured::work_words() : 6 * static_cast<u64>(order());
}

// A few milliseconds of determinants of order m per unit, in whole groups of
// 8 points, as the batched evaluation pads a batch to a multiple of 8 lanes (a
// unit of 1 at order 1000 would cost 8).
i64 SymmetricToeplitz::unit_size_hint() const {
  if (minors()) return Structured::unit_size_hint();
  const i64 m = order();
  const i64 per = (i64{1} << 22) / (m * m);
  return (std::max<i64>(per, 1) + 7) / 8 * 8;
}

double SymmetricToeplitz::rough_seconds_per_evaluation() const {
  if (minors()) return Structured::rough_seconds_per_evaluation();
  const double m = order();
  return m * m * 2e-9 + entry_words(generator()) * 1e-9;  // and reducing the generator
}

// Lanes of detBareissSymmetricBatch as evaluate() batches them: the median of
// a few calls on random residues; and the unit's reduction of the generator.
double SymmetricToeplitz::seconds_per_evaluation(i64 unit_size) const {
  if (minors()) return Structured::seconds_per_evaluation(unit_size);
  const int m = order();
  // The lanes of one call as evaluate() forms them: the batch width, or a whole
  // unit when it is shorter.
  const int lanes =
      static_cast<int>(std::min<i64>(detBareissSymmetricBatchWidth(m - 1), std::max<i64>(1, unit_size)));
  std::mt19937_64 rng(m);
  std::vector<UINT64> g(static_cast<std::size_t>(m) * static_cast<std::size_t>(lanes));
  std::vector<UINT64> d(static_cast<std::size_t>(lanes));
  const double call = median_seconds(
      [&] {
        for (UINT64 &x : g) x = rng() % kCalibrationPrime;
      },
      [&] { detBareissSymmetricBatch(g.data(), m - 1, lanes, kCalibrationPrime, d.data()); });
  return call / lanes + residues_seconds(generator()) / static_cast<double>(std::max<i64>(1, unit_size));
}

// The determinant's words as they were before there were other families: its
// first word is the order, below 2^32, which no other family's first word is.
// The minors hash as every structured family.
void SymmetricToeplitz::hash(Hasher &h) const {
  if (minors()) return Structured::hash(h);
  h.add(static_cast<u64>(order()));
  for (const Entry &e : generator()) {
    h.add(static_cast<u64>(static_cast<unsigned char>(e.symbol)));
    h.add(e.value);
  }
  h.add(symbols_.size());
  for (const Symbol &sym : symbols_) {
    h.add(static_cast<u64>(static_cast<unsigned char>(sym.name)));
    h.add(static_cast<u64>(sym.position));
    h.add(static_cast<u64>(sym.bound));
  }
  h.add(static_cast<u64>(total_bound()));
  if (scale() != 1) h.add(scale());  // integer generators hash as before
}

std::string SymmetricToeplitz::echo_text() const {
  std::string gen;
  const std::vector<Entry> &t = generator();
  for (std::size_t k = 0; k < t.size(); ++k) gen += (k ? ", " : "") + t[k].text;
  const std::string what = "symmetric Toeplitz of order " + std::to_string(order()) + ", generator (" + gen + ")";
  return minors() ? "leading minors of " + what : what;
}

std::string SymmetricToeplitz::echo_json() const {
  // The determinant's members are as they were before there were other families.
  std::string j = (minors() ? matrix_json() : std::string()) + "\"generator\":[";
  const std::vector<Entry> &t = generator();
  for (std::size_t k = 0; k < t.size(); ++k) {
    if (k) j += ',';
    j += json_string(t[k].text);
  }
  return j + "]";
}

void SymmetricToeplitz::compute(const std::vector<u64> &v, u64 p, u64 *out) const {
  if (minors())
    minorsSymmetricToeplitz(v.data(), order(), p, out);
  else
    out[0] = detBareissSymmetric(v.data(), order() - 1, p);
}

void SymmetricToeplitz::dense_block(const std::vector<u64> &v, int k, u64 *M) const {
  const std::size_t K = static_cast<std::size_t>(k);
  for (std::size_t i = 0; i < K; ++i)
    for (std::size_t j = 0; j < K; ++j) M[i * K + j] = v[i > j ? i - j : j - i];
}

u64 SymmetricToeplitz::other_route(const std::vector<u64> &v, int k, u64 p) const {
  return detSymmetricToeplitz(v.data(), k - 1, p);
}

// Row i: t(i+1), ..., t1, ..., t(m-i).
std::vector<mpz_class> SymmetricToeplitz::row_norms2(const std::vector<mpz_class> &a) const {
  const std::size_t m = static_cast<std::size_t>(order());
  const std::vector<mpz_class> pt = square_prefix(a);
  std::vector<mpz_class> rows(m);
  for (std::size_t i = 0; i < m; ++i) rows[i] = pt[i + 1] + pt[m - i] - pt[1];
  return rows;
}

}  // namespace moddet::solve
