#include "solve/families/hankel.hpp"

#include <algorithm>

#include "solve/base/limits.hpp"
#include "moddet.h"

namespace moddet::solve {

Result<std::shared_ptr<const Problem>> parse_hankel(std::string_view text, bool minors) {
  using R = Result<std::shared_ptr<const Problem>>;
  Result<std::vector<Entry>> seq = parse_entry_list(text, "the sequence", 2 * std::size_t{kMaxOrder});
  if (!seq) return R::fail(seq.error());
  return make_hankel(std::move(*seq), minors);
}

Result<std::shared_ptr<const Problem>> hankel_of(std::span<const std::string> tokens, bool minors) {
  using R = Result<std::shared_ptr<const Problem>>;
  Result<std::vector<Entry>> seq = entries_of(tokens, "the sequence", 2 * std::size_t{kMaxOrder});
  if (!seq) return R::fail(seq.error());
  return make_hankel(std::move(*seq), minors);
}

Result<std::shared_ptr<const Problem>> make_hankel(std::vector<Entry> sequence, bool minors) {
  using R = Result<std::shared_ptr<const Problem>>;
  const std::size_t count = sequence.size();
  if (count % 2 == 0 && !minors)
    return R::fail("the sequence has " + std::to_string(count) +
                   " entries: a Hankel matrix of order m takes 2m - 1, an odd count (with --minors any count "
                   "gives the orders up to half of it)");
  const std::size_t m = (count + 1) / 2;
  std::vector<Structured::Slot> slots;
  for (char sym : {'u', 'w'}) {
    const Result<std::size_t> at = find_symbol(sequence, sym);
    if (!at) return R::fail(at.error());
    const std::size_t found = *at;  // index + 1
    if (found == 0) continue;
    if (found > 2 * m - 1)
      return R::fail(std::string("the symbol ") + sym + " is entry " + std::to_string(found) +
                     ", which no matrix of order up to " + std::to_string(m) + " holds");
    // Anti-diagonal i + j = found - 1 (from 0) of the order-m matrix.
    const i64 rows = static_cast<i64>(std::min(found, 2 * m - found));
    slots.push_back({sym,
                     {found - 1},
                     rows,
                     "at position " + std::to_string(found),
                     ",\"position\":" + std::to_string(found)});
  }
  return std::shared_ptr<const Problem>(
      std::make_shared<Hankel>(static_cast<int>(m), std::move(sequence), std::move(slots), minors));
}

void Hankel::compute(const std::vector<u64> &v, u64 p, u64 *out) const {
  if (minors())
    minorsHankel(v.data(), order(), p, out);
  else
    out[0] = detHankel(v.data(), order(), p);
}

void Hankel::dense_block(const std::vector<u64> &v, int k, u64 *M) const {
  const std::size_t K = static_cast<std::size_t>(k);
  for (std::size_t i = 0; i < K; ++i)
    for (std::size_t j = 0; j < K; ++j) M[i * K + j] = v[i + j];
}

// The block's rows reversed: the Toeplitz matrix of tau(s) = h(k - s) (from
// 1), whose determinant minorsToeplitz's recurrence gives, times the sign of
// the reversal.
u64 Hankel::other_route(const std::vector<u64> &v, int k, u64 p) const {
  const std::size_t K = static_cast<std::size_t>(k);
  std::vector<u64> c(K), r(K), d(K);
  for (std::size_t s = 0; s < K; ++s) {
    c[s] = v[K - 1 - s];
    r[s] = v[K - 1 + s];
  }
  minorsToeplitz(c.data(), r.data(), k, p, d.data());
  const bool flip = (K * (K - 1) / 2) % 2 != 0;
  return flip && d.back() != 0 ? p - d.back() : d.back();
}

// Row i: h(i+1), ..., h(i+m).
std::vector<mpz_class> Hankel::row_norms2(const std::vector<mpz_class> &a) const {
  const std::size_t m = static_cast<std::size_t>(order());
  const std::vector<mpz_class> ph = square_prefix(a);
  std::vector<mpz_class> rows(m);
  for (std::size_t i = 0; i < m; ++i) rows[i] = ph[std::min(i + m, a.size())] - ph[i];
  return rows;
}

std::string Hankel::echo_text() const {
  const std::string what =
      "Hankel of order " + std::to_string(order()) + ", sequence " + entries_text(entries());
  return minors() ? "leading minors of " + what : what;
}

std::string Hankel::echo_json() const {
  return matrix_json() + "\"sequence\":" + entries_json(entries());
}

}  // namespace moddet::solve
