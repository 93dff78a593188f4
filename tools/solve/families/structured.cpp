#include "solve/families/structured.hpp"

#include <algorithm>
#include <random>
#include <tuple>

#include "solve/base/bounds.hpp"
#include "solve/base/calibrate.hpp"
#include "moddet.h"

namespace moddet::solve {

namespace {

// The product of max(1, x) over the numbers.
mpz_class product_at_least_one(std::vector<mpz_class> v) {
  for (mpz_class &x : v)
    if (x < 1) x = 1;
  return product(v);
}

}  // namespace

Structured::Structured(int m, std::vector<Entry> entries, std::vector<Slot> slots, i64 total, bool minors)
    : m_(m), minors_(minors), total_(total), entries_(std::move(entries)), slots_(std::move(slots)) {
  std::vector<std::string> names;
  for (const Slot &s : slots_) {
    variables_.push_back({s.name, s.bound});
    names.push_back(s.name);
  }
  symbols_only_ = solve::symbols_only(entries_, names);
}

// On the torus |x| = 1 for every variable an entry is at most the sum of its
// coefficients' absolute values (|c| for an integer, 1 for a symbol alone).
// Hadamard's inequality bounds the determinant of a leading block there by the
// product of its rows' norms (or its columns'), which are at most those of the
// whole matrix; with every factor taken as at least 1 the product bounds every
// leading minor at once, and every coefficient is at most the polynomial's
// maximum on the torus (Cauchy's integral formula). B = ceil(sqrt(least of
// the two products)).
mpz_class Structured::coefficient_bound() const {
  const std::vector<mpz_class> a = torus_bounds(entries_);
  const mpz_class h2 = std::min(product_at_least_one(row_norms2(a)), product_at_least_one(column_norms2(a)));
  return ceil_sqrt(h2);
}

void Structured::evaluate(u64 p, std::span<const u64> points, std::span<u64> out) const {
  const EntryValues values(entries_, p);
  std::vector<u64> v(entries_.size());
  const std::size_t per = static_cast<std::size_t>(outputs()), k = slots_.size();
  const std::size_t count = k == 0 ? out.size() / per : points.size() / k;
  for (std::size_t e = 0; e < count; ++e) {
    values.at(points.data() + e * k, v.data());
    compute(v, p, out.data() + e * per);
  }
}

void Structured::reference(std::span<const u64> point, u64 p, std::span<const int> which, u64 *out) const {
  std::vector<u64> v(entries_.size());
  EntryValues(entries_, p).at(point.data(), v.data());
  std::vector<u64> M;
  for (std::size_t w = 0; w < which.size(); ++w) {
    const int k = minors_ ? which[w] + 1 : m_;
    if (k > kDenseReferenceOrder) {
      out[w] = other_route(v, k, p);
      continue;
    }
    M.resize(static_cast<std::size_t>(k) * static_cast<std::size_t>(k));
    dense_block(v, k, M.data());
    out[w] = det64s(M.data(), k, p);
  }
}

std::string Structured::reference_name() const {
  // In words, not the kernels' names: the line is for the user.
  if (m_ <= kDenseReferenceOrder) return "determinant by elimination";
  if (!minors_) return "determinant by " + other_route_name();
  return "determinant by elimination (orders up to " + std::to_string(kDenseReferenceOrder) + ") and by " +
         other_route_name();
}

// The certificate checks orders 1, m and two evenly between (the minors) or
// m alone; a block of the largest of them up to kDenseReferenceOrder.
u64 Structured::reference_words() const {
  u64 k = 0;
  for (int c = 0; c < (minors_ ? 4 : 1); ++c) {
    const int order = minors_ ? 1 + static_cast<int>(static_cast<i64>(m_ - 1) * c / 3) : m_;
    if (order <= kDenseReferenceOrder) k = std::max<u64>(k, static_cast<u64>(order));
  }
  return k * k;
}

OutputSize Structured::output_size(int o) const {
  if (!minors_) return {1, total_};
  return {static_cast<double>(o + 1) / m_, std::min<i64>(total_, o + 1)};
}

// A few milliseconds of evaluations per unit.
i64 Structured::unit_size_hint() const {
  const i64 m = m_;
  return std::max<i64>(1, (i64{1} << 21) / (m * m));
}

double Structured::rough_seconds_per_evaluation() const {
  const double m = m_;
  return m * m * 4e-9 + entry_words(entries_) * 1e-9;  // and reducing the entries, once a unit at least
}

// compute() on random residues: the median of a few calls; and the unit's
// reduction of the entries, shared by its evaluations.
double Structured::seconds_per_evaluation(i64 unit_size) const {
  std::mt19937_64 rng(static_cast<u64>(m_));
  std::vector<u64> v(entries_.size());
  std::vector<u64> out(static_cast<std::size_t>(outputs()));
  return median_seconds(
      [&] {
        for (u64 &x : v) x = rng() % kCalibrationPrime;
      },
      [&] { compute(v, kCalibrationPrime, out.data()); }) +
         residues_seconds(entries_) / static_cast<double>(std::max<i64>(1, unit_size));
}

void Structured::hash(Hasher &h) const {
  h.add(hash_tag());
  hash_common(h);
  if (!symbols_only_) hash_polynomials(h);
}

void Structured::hash_polynomials(Hasher &h) const {
  h.add(u64{0x736c796f70u});  // "polys"
  for (const Slot &s : slots_) h.add(std::string_view(s.name));
  for (const Entry &e : entries_) {
    h.add(e.poly.terms().size());
    for (const Term &t : e.poly.terms()) {
      h.add(t.e.size());
      for (int x : t.e) h.add(static_cast<u64>(x));
      h.add(t.c);
    }
  }
}

void Structured::hash_common(Hasher &h) const {
  h.add(static_cast<u64>(m_));
  h.add(static_cast<u64>(minors_));
  h.add(entries_.size());
  for (const Entry &e : entries_) {
    h.add(static_cast<u64>(static_cast<unsigned char>(e.symbol)));
    h.add(e.value);
  }
  h.add(slots_.size());
  for (const Slot &s : slots_) {
    h.add(static_cast<u64>(static_cast<unsigned char>(s.name[0])));
    h.add(s.at.size());
    for (std::size_t at : s.at) h.add(static_cast<u64>(at));
    h.add(static_cast<u64>(s.bound));
  }
  h.add(static_cast<u64>(total_));
}

std::pair<std::vector<Structured::Slot>, i64> structured_slots(int m, const std::vector<Entry> &e,
                                                                const std::vector<std::string> &names,
                                                                const Holds &holds, const Where &where) {
  // holders[v]: the entries that hold variable v, with its degree there.
  std::vector<std::vector<std::pair<std::size_t, int>>> holders(names.size());
  i64 top = 0;  // the largest total degree of an entry
  std::vector<int> degree(names.size(), 0);
  for (std::size_t k = 0; k < e.size(); ++k) {
    top = std::max<i64>(top, e[k].poly.is_zero() ? 0 : e[k].poly.total_degree());
    std::vector<std::size_t> held;
    for (const Term &t : e[k].poly.terms())
      for (std::size_t v = 0; v < t.e.size(); ++v)
        if (t.e[v] > degree[v]) {
          if (degree[v] == 0) held.push_back(v);
          degree[v] = t.e[v];
        }
    std::sort(held.begin(), held.end());
    for (std::size_t v : held) {
      holders[v].push_back({k, degree[v]});
      degree[v] = 0;
    }
  }
  std::vector<Structured::Slot> slots;
  i64 sum = 0;
  for (std::size_t v = 0; v < names.size(); ++v) {
    Structured::Slot s{names[v], {}, 0, "", ""};
    int most = 0;
    bool alone = true;
    const Poly x = Poly::variable(static_cast<int>(v));
    for (const auto &[k, d] : holders[v]) {
      s.at.push_back(k);
      most = std::max(most, d);
      alone = alone && e[k].poly == x;
    }
    // Line by line while that stays cheap; past it every line at the largest degree.
    if (holders[v].size() * static_cast<std::size_t>(m) <= (std::size_t{1} << 24)) {
      i64 lines[2] = {0, 0};
      for (int column = 0; column < 2; ++column)
        for (int i = 0; i < m; ++i) {
          int d = 0;
          for (const auto &[k, dk] : holders[v])
            if (dk > d && holds(k, i, column != 0)) d = dk;
          lines[column] += d;
        }
      s.bound = std::min(lines[0], lines[1]);
    } else {
      s.bound = static_cast<i64>(m) * most;
    }
    // Where it sits when every entry that holds it is it alone, all in one place (c1 = r1).
    if (alone && !s.at.empty()) {
      std::tie(s.where_text, s.where_json) = where(s.at[0]);
      for (std::size_t k : s.at)
        if (where(k).first != s.where_text) s.where_text.clear(), s.where_json.clear();
    }
    sum += s.bound;
    slots.push_back(std::move(s));
  }
  return {std::move(slots), std::min<i64>(sum, static_cast<i64>(m) * top)};
}

}  // namespace moddet::solve
