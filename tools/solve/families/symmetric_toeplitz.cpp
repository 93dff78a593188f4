#include "solve/families/symmetric_toeplitz.hpp"

#include <algorithm>
#include <random>

#include "solve/base/bounds.hpp"
#include "solve/base/calibrate.hpp"
#include "solve/base/limits.hpp"
#include "moddet.h"

namespace moddet::solve {

namespace {

std::vector<Structured::Slot> slots_of(const std::vector<Symbol> &symbols) {
  std::vector<Structured::Slot> slots;
  for (const Symbol &s : symbols)
    slots.push_back({std::string(1, s.name),
                     {static_cast<std::size_t>(s.position - 1)},
                     s.bound,
                     "at position " + std::to_string(s.position),
                     ",\"position\":" + std::to_string(s.position)});
  return slots;
}

// Each entry's polynomial from its integer or symbol, numbered as the symbols.
std::vector<Entry> with_polynomials(std::vector<Entry> t, const std::vector<Symbol> &symbols) {
  for (Entry &e : t) {
    e.poly = Poly(e.value);
    for (std::size_t v = 0; v < symbols.size(); ++v)
      if (e.symbol == symbols[v].name) e.poly = Poly::variable(static_cast<int>(v));
  }
  return t;
}

i64 sum_at_most(const std::vector<Symbol> &symbols, i64 m) {
  i64 sum = 0;
  for (const Symbol &s : symbols) sum += s.bound;
  return std::min(sum, m);
}

// The slots' variables that are one entry alone and named u or w.
std::vector<Symbol> symbols_of(const std::vector<Structured::Slot> &slots, const std::vector<Entry> &t) {
  std::vector<Symbol> symbols;
  for (const Structured::Slot &s : slots)
    if ((s.name == "u" || s.name == "w") && s.at.size() == 1 && t[s.at[0]].symbol == s.name[0])
      symbols.push_back({s.name[0], static_cast<int>(s.at[0]) + 1, s.bound});
  return symbols;
}

}  // namespace

// Every term of a minor of order k <= m is a product of k entries, each of
// degree at most one in the symbols together.
SymmetricToeplitz::SymmetricToeplitz(std::vector<Entry> t, std::vector<Symbol> symbols, bool minors)
    : Structured(static_cast<int>(t.size()), with_polynomials(t, symbols), slots_of(symbols),
                 sum_at_most(symbols, static_cast<i64>(t.size())), minors),
      symbols_(std::move(symbols)) {}

SymmetricToeplitz::SymmetricToeplitz(std::vector<Entry> t, std::vector<Slot> slots, i64 total, bool minors)
    : Structured(static_cast<int>(t.size()), t, slots, total, minors), symbols_(symbols_of(slots, t)) {}

Result<SymmetricToeplitz> parse_symmetric_toeplitz(std::string_view text, bool minors) {
  const std::string_view texts[] = {text};
  const std::string nouns[] = {"the generator vector"};
  Result<EntryInput> t = parse_entries(texts, nouns, kMaxOrder);
  if (!t) return Result<SymmetricToeplitz>::fail(t.error(), t.code());
  return make_symmetric_toeplitz(std::move(*t), minors);
}

Result<SymmetricToeplitz> symmetric_toeplitz_of(std::span<const std::string> tokens, bool minors) {
  const std::vector<std::string> lists[] = {{tokens.begin(), tokens.end()}};
  const std::string nouns[] = {"the generator vector"};
  Result<EntryInput> t = entries_of(lists, nouns, kMaxOrder);
  if (!t) return Result<SymmetricToeplitz>::fail(t.error(), t.code());
  return make_symmetric_toeplitz(std::move(*t), minors);
}

SymmetricToeplitz make_symmetric_toeplitz(EntryInput in, bool minors) {
  const int m = static_cast<int>(in.lists[0].size());
  // Entry k (from 0) is on the diagonals i - j = +-k.
  auto holds = [m](std::size_t k, int line, bool) {
    const int d = static_cast<int>(k);
    return line >= d || line + d < m;
  };
  auto where = [](std::size_t k) -> std::pair<std::string, std::string> {
    return {"at position " + std::to_string(k + 1), ",\"position\":" + std::to_string(k + 1)};
  };
  auto [slots, total] = structured_slots(m, in.lists[0], in.variables, holds, where);
  return SymmetricToeplitz(std::move(in.lists[0]), std::move(slots), total, minors);
}

// On the torus |x| = 1 for every variable an entry has absolute value at most
// the sum of its coefficients' absolute values (|c| for an integer c, 1 for a
// symbol alone).
// Hadamard's inequality bounds |det| there by the product of the rows' norms,
// and every coefficient of a polynomial is at most its maximum on the torus
// (Cauchy's integral formula). The bound is taken for T itself, where row i
// holds a_{|i-j|}, a_k = |t_k| (1 at a symbol), and for D T with D = I -+ N
// (row i minus or plus row i + 1, i < m - 1; det D = 1), where row i holds
// d_k = |t_{k+1} -+ t_k| (bounded so) for k = 0..i and k = 0..m-2-i: small for slowly
// varying or alternating generators. H2 is the least squared product, computed
// exactly, and B = ceil(sqrt(H2)) never undercounts.
// Every leading minor at once: the structured families' bound.
mpz_class SymmetricToeplitz::coefficient_bound() const {
  if (minors()) return Structured::coefficient_bound();
  const std::vector<Entry> &t = generator();
  const int m = order();
  const std::vector<mpz_class> a = torus_bounds(t);
  const std::vector<mpz_class> pa = square_prefix(a);

  // T: row i sums a_0..a_i and a_1..a_{m-1-i}.
  std::vector<mpz_class> rows(static_cast<std::size_t>(m));
  for (int i = 0; i < m; ++i) rows[i] = pa[i + 1] + pa[m - i] - pa[1];
  mpz_class h2 = product(rows);

  for (int sign : {-1, 1}) {
    std::vector<mpz_class> d(static_cast<std::size_t>(std::max(0, m - 1)));
    for (int k = 0; k + 1 < m; ++k) d[k] = (sign < 0 ? t[k + 1].poly - t[k].poly : t[k + 1].poly + t[k].poly).norm1();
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
  const EntryValues values(generator(), p);
  const int m = order();
  const std::size_t ns = slots().size();
  const i64 count = static_cast<i64>(ns == 0 ? out.size() : points.size() / ns);
  const int width = detBareissSymmetricBatchWidth(m - 1);
  std::vector<u64> T(static_cast<std::size_t>(m) * static_cast<std::size_t>(std::min<i64>(width, count)));
  std::vector<u64> g(static_cast<std::size_t>(m));
  for (i64 k0 = 0; k0 < count; k0 += width) {
    const int lanes = static_cast<int>(std::min<i64>(width, count - k0));
    for (int l = 0; l < lanes; ++l) {
      values.at(points.data() + static_cast<std::size_t>(k0 + l) * ns, g.data());
      for (int i = 0; i < m; ++i) T[static_cast<std::size_t>(i) * lanes + l] = g[i];
    }
    detBareissSymmetricBatch(T.data(), m - 1, lanes, p, out.data() + k0);
  }
}

void SymmetricToeplitz::reference(std::span<const u64> point, u64 p, std::span<const int> which, u64 *out) const {
  if (minors()) return Structured::reference(point, p, which, out);
  std::vector<u64> g(static_cast<std::size_t>(order()));
  EntryValues(generator(), p).at(point.data(), g.data());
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
  if (!symbols_only()) hash_polynomials(h);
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
