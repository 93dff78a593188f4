#include "bound.hpp"

#include <algorithm>
#include <vector>

namespace moddet::solve {

namespace {

// The product of the numbers, as a balanced tree of even-sized multiplications.
mpz_class product_tree(std::vector<mpz_class> level) {
  if (level.empty()) return 1;
  while (level.size() > 1) {
    std::vector<mpz_class> up((level.size() + 1) / 2);
    for (std::size_t k = 0; k < up.size(); ++k)
      up[k] = 2 * k + 1 < level.size() ? mpz_class(level[2 * k] * level[2 * k + 1]) : level[2 * k];
    level.swap(up);
  }
  return level[0];
}

// prefix[n] = e_0^2 + ... + e_{n-1}^2.
std::vector<mpz_class> square_sums(const std::vector<mpz_class> &e) {
  std::vector<mpz_class> prefix(e.size() + 1);
  prefix[0] = 0;
  for (std::size_t k = 0; k < e.size(); ++k) prefix[k + 1] = prefix[k] + e[k] * e[k];
  return prefix;
}

}  // namespace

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
mpz_class coefficient_bound(const Problem &pr) {
  const int m = pr.order();
  std::vector<mpz_class> a(static_cast<std::size_t>(m));
  for (int k = 0; k < m; ++k) a[k] = pr.t[k].symbol != 0 ? mpz_class(1) : mpz_class(abs(pr.t[k].value));
  const std::vector<mpz_class> pa = square_sums(a);

  // T: row i sums a_0..a_i and a_1..a_{m-1-i}.
  std::vector<mpz_class> rows(static_cast<std::size_t>(m));
  for (int i = 0; i < m; ++i) rows[i] = pa[i + 1] + pa[m - i] - pa[1];
  mpz_class h2 = product_tree(rows);

  for (int sign : {-1, 1}) {
    std::vector<mpz_class> d(static_cast<std::size_t>(std::max(0, m - 1)));
    for (int k = 0; k + 1 < m; ++k) {
      const Entry &x = pr.t[k], &y = pr.t[k + 1];
      d[k] = abs(mpz_class(y.value + sign * x.value)) + (x.symbol != 0) + (y.symbol != 0);
    }
    const std::vector<mpz_class> pd = square_sums(d);
    // Rows 0..m-2 of D T; the last row is T's.
    for (int i = 0; i + 1 < m; ++i) rows[i] = pd[i + 1] + pd[m - 1 - i];
    rows[m - 1] = pa[m];
    h2 = std::min(h2, product_tree(rows));
  }
  mpz_class b;
  mpz_sqrt(b.get_mpz_t(), h2.get_mpz_t());
  if (b * b < h2) b += 1;
  return b;
}

}  // namespace moddet::solve
