#include "bound.hpp"

#include <vector>

namespace moddet::solve {

// On the torus |u| = |w| = 1 every entry T[i][j] has absolute value at most
// a_k = |t_k|, k = |i - j| (1 at a symbol). Hadamard's inequality bounds |det T|
// there by prod_i sqrt(sum_j a_{|i-j|}^2), and every coefficient of a
// polynomial is at most its maximum on the torus (Cauchy's integral formula).
// So B = ceil(sqrt(H2)), H2 = prod_i sum_j a_{|i-j|}^2 in exact integers,
// never undercounts.
mpz_class coefficient_bound(const Problem &pr) {
  const int m = pr.order();
  // prefix[k] = a_0^2 + ... + a_k^2; row i sums prefix[i] + prefix[m-1-i] - a_0^2.
  std::vector<mpz_class> prefix(static_cast<std::size_t>(m));
  mpz_class sum = 0;
  for (int k = 0; k < m; ++k) {
    const Entry &e = pr.t[k];
    if (e.symbol != 0)
      sum += 1;
    else
      sum += e.value * e.value;
    prefix[k] = sum;
  }
  const mpz_class &a0 = prefix[0];
  // The product as a balanced tree keeps the multiplications even-sized.
  std::vector<mpz_class> level(static_cast<std::size_t>(m));
  for (int i = 0; i < m; ++i) level[i] = prefix[i] + prefix[m - 1 - i] - a0;
  while (level.size() > 1) {
    std::vector<mpz_class> up((level.size() + 1) / 2);
    for (std::size_t k = 0; k < up.size(); ++k)
      up[k] = 2 * k + 1 < level.size() ? mpz_class(level[2 * k] * level[2 * k + 1]) : level[2 * k];
    level.swap(up);
  }
  const mpz_class &h2 = level[0];
  mpz_class b;
  mpz_sqrt(b.get_mpz_t(), h2.get_mpz_t());
  if (b * b < h2) b += 1;
  return b;
}

}  // namespace moddet::solve
