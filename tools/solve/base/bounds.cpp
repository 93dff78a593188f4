/*
 * Exact GMP helpers for products, sums of squares and rounded-up square roots. Both product
 * overloads share one recursive template, which picks the matching multiply for big or word-sized
 * factors.
 */
#include "solve/base/bounds.hpp"

namespace moddet::solve {

namespace {

void multiply(mpz_class &r, const mpz_class &x) { r *= x; }
void multiply(mpz_class &r, u64 x) { mpz_mul_ui(r.get_mpz_t(), r.get_mpz_t(), x); }

// Runs of up to 16 factors one at a time, halves multiplied above them.
template <class T>
mpz_class product_of(std::span<const T> v) {
  // Also ends the recursion: 17 factors split into 8 and 9, and an empty span gives 1.
  if (v.size() <= 16) {
    mpz_class r = 1;
    for (const T &x : v) multiply(r, x);
    return r;
  }
  const std::size_t mid = v.size() / 2;
  return product_of(v.first(mid)) * product_of(v.subspan(mid));
}

}  // namespace

mpz_class product(std::span<const mpz_class> v) { return product_of(v); }
mpz_class product(std::span<const u64> v) { return product_of(v); }

std::vector<mpz_class> square_prefix(std::span<const mpz_class> a) {
  std::vector<mpz_class> prefix(a.size() + 1);
  prefix[0] = 0;
  // The sum of squares over a[i..j-1] is then prefix[j] - prefix[i].
  for (std::size_t k = 0; k < a.size(); ++k) prefix[k + 1] = prefix[k] + a[k] * a[k];
  return prefix;
}

LineNorms squared_line_norms(std::span<const mpz_class> A, std::size_t n) {
  LineNorms l{std::vector<mpz_class>(n, 0), std::vector<mpz_class>(n, 0)};
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) {
      // Each square is computed once and added to both its row and its column.
      const mpz_class s = A[i * n + j] * A[i * n + j];
      l.rows[i] += s;
      l.cols[j] += s;
    }
  return l;
}

mpz_class ceil_sqrt(const mpz_class &x) {
  mpz_class b;
  mpz_sqrt(b.get_mpz_t(), x.get_mpz_t());
  // mpz_sqrt rounds down: 10 gives 3, and 9 < 10 raises it to 4, while 9 stays at 3.
  if (b * b < x) b += 1;
  return b;
}

}  // namespace moddet::solve
