/*
 * Builds the problem of a Hankel matrix from its sequence and computes its determinant or leading
 * minors modulo a prime. parse_hankel and hankel_of read text or tokens into the same EntryInput,
 * and make_hankel checks the count and lays out the variables. In the methods that work modulo p,
 * v holds the entries' residues from index 0, so cell (i, j) from 0 is v[i + j]. compute is the
 * main route, and other_route reaches a block's determinant through a Toeplitz recurrence instead.
 */
#include "solve/families/hankel.hpp"

#include <algorithm>

#include "solve/base/limits.hpp"
#include "moddet.h"

namespace moddet::solve {

Result<std::shared_ptr<const Problem>> parse_hankel(std::string_view text, bool minors) {
  using R = Result<std::shared_ptr<const Problem>>;
  const std::string_view texts[] = {text};
  const std::string nouns[] = {"the sequence"};
  Result<EntryInput> in = parse_entries(texts, nouns, 2 * std::size_t{kMaxOrder});
  if (!in) return R::fail(in.error(), in.code());
  return make_hankel(std::move(*in), minors);
}

Result<std::shared_ptr<const Problem>> hankel_of(std::span<const std::string> tokens, bool minors) {
  using R = Result<std::shared_ptr<const Problem>>;
  const std::vector<std::string> lists[] = {{tokens.begin(), tokens.end()}};
  const std::string nouns[] = {"the sequence"};
  Result<EntryInput> in = entries_of(lists, nouns, 2 * std::size_t{kMaxOrder});
  if (!in) return R::fail(in.error(), in.code());
  return make_hankel(std::move(*in), minors);
}

Result<std::shared_ptr<const Problem>> make_hankel(EntryInput in, bool minors) {
  using R = Result<std::shared_ptr<const Problem>>;
  std::vector<Entry> &sequence = in.lists[0];
  const std::size_t count = sequence.size();
  if (count % 2 == 0 && !minors)
    return R::fail("the sequence has " + std::to_string(count) +
                   " entries: a Hankel matrix of order m takes 2m - 1, an odd count (with --minors any count "
                   "gives the orders up to half of it)");
  // 5 and 6 entries both give m = 3: the last cell of that matrix is h(5), so a sixth entry is
  // spare.
  const std::size_t m = (count + 1) / 2;
  // With --minors an even count leaves the last entry out of every matrix.
  if (count == 2 * m && sequence.back().poly.constant() == nullptr && !sequence.back().poly.is_zero()) {
    // A spare constant is accepted and ignored, but a spare variable would have no place in the
    // matrix, so it is refused.
    const Entry &e = sequence.back();
    if (e.symbol != 0)
      return R::fail(std::string("the symbol ") + e.symbol + " is entry " + std::to_string(count) +
                     ", which no matrix of order up to " + std::to_string(m) + " holds");
    return R::fail("entry " + std::to_string(count) + " " + quote_token(e.text) +
                   " holds variables, but no matrix of order up to " + std::to_string(m) + " holds it");
  }
  // Entry k (from 0) is on the anti-diagonal i + j = k of the order-m matrix.
  const int M = static_cast<int>(m);
  // Row line meets anti-diagonal d in column d - line, which must lie in 0..M-1. For M = 3 and k =
  // 4 that leaves just row 2. The matrix is symmetric, so the same test serves columns and the
  // bool goes unused.
  auto holds = [M](std::size_t k, int line, bool) {
    const int d = static_cast<int>(k);
    return line <= d && d - line < M;
  };
  auto where = [](std::size_t k) -> std::pair<std::string, std::string> {
    return {"at position " + std::to_string(k + 1), ",\"position\":" + std::to_string(k + 1)};
  };
  // The slots are laid out while sequence still has its entries; it is moved into the problem
  // right after.
  auto [slots, total] = structured_slots(M, sequence, in.variables, holds, where);
  return std::shared_ptr<const Problem>(
      std::make_shared<Hankel>(M, std::move(sequence), std::move(slots), total, minors));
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
  // For k = 3, c is v2, v1, v0 and r is v2, v3, v4: the first column and row after the reversal,
  // sharing their corner.
  for (std::size_t s = 0; s < K; ++s) {
    c[s] = v[K - 1 - s];
    r[s] = v[K - 1 + s];
  }
  minorsToeplitz(c.data(), r.data(), k, p, d.data());
  // Reversing k rows takes k(k - 1)/2 swaps of neighbours: 3 for k = 3, so the sign flips, and 6
  // for k = 4, so it stays. A zero is kept as 0, since p itself is not a reduced residue.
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
