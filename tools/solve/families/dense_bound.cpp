/*
 * Turns the sizes of a matrix's entries into upper limits on its determinant and characteristic
 * polynomial, computing neither. Degrees pass through one helper that adds up each line's largest
 * degree and keeps the smaller of the row and column totals. Coefficients pass through squared
 * line norms held as exact GMP integers, and square roots are rounded up, so rounding cannot push
 * a limit below the true value.
 */
#include "solve/families/dense_bound.hpp"

#include <algorithm>
#include <cstddef>

#include "solve/base/bounds.hpp"

namespace moddet::solve {

namespace {

// The least of the row sums and the column sums of each line's largest
// deg(entry); deg gives -1 for a zero entry.
template <class Degree>
std::int64_t line_bound(const DenseMatrix &m, Degree deg, bool leading_minors) {
  const int n = m.order;
  std::vector<std::int64_t> col_max(static_cast<std::size_t>(n), -1);
  std::int64_t rows = 0;
  bool zero_line = false;
  for (int r = 0; r < n; ++r) {
    std::int64_t row_max = -1;
    for (int c = 0; c < n; ++c) {
      const std::int64_t d = deg(m.at(r, c));
      row_max = std::max(row_max, d);
      col_max[c] = std::max(col_max[c], d);
    }
    zero_line |= row_max < 0;
    // A zero row has row_max -1 but must add 0, or it would lower the sum that leading_minors
    // still returns.
    rows += std::max<std::int64_t>(row_max, 0);
  }
  std::int64_t cols = 0;
  for (std::int64_t d : col_max) {
    zero_line |= d < 0;
    cols += std::max<std::int64_t>(d, 0);
  }
  // A zero row or column makes the determinant 0.
  return zero_line && !leading_minors ? 0 : std::min(rows, cols);
}

mpz_class product_tree(std::vector<mpz_class> level) {
  if (level.empty()) return 1;
  while (level.size() > 1) {
    // An odd last factor moves up unchanged: 5 factors become 3, then 2, then 1.
    std::vector<mpz_class> up((level.size() + 1) / 2);
    for (std::size_t k = 0; k < up.size(); ++k)
      up[k] = 2 * k + 1 < level.size() ? mpz_class(level[2 * k] * level[2 * k + 1]) : level[2 * k];
    level.swap(up);
  }
  return level[0];
}

// e[j] = e_j(v), j = 0..n: the coefficients of prod (1 + v_i t).
std::vector<mpz_class> elementary_symmetric(const std::vector<mpz_class> &v) {
  std::vector<mpz_class> e(v.size() + 1, 0);
  e[0] = 1;
  // j runs downwards so that e[j - 1] does not yet include v[i]; upwards, v[i] could enter a
  // product twice.
  for (std::size_t i = 0; i < v.size(); ++i)
    for (std::size_t j = i + 1; j >= 1; --j) e[j] += e[j - 1] * v[i];
  return e;
}

}  // namespace

DenseDegrees degree_bounds(const DenseMatrix &m, bool leading_minors) {
  DenseDegrees d;
  std::int64_t sum = 0;
  for (std::size_t v = 0; v < m.variables.size(); ++v) {
    const int var = static_cast<int>(v);
    d.variable.push_back(line_bound(m, [var](const Poly &p) { return p.degree(var); }, leading_minors));
    sum += d.variable.back();
  }
  d.total = std::min(sum, line_bound(m, [](const Poly &p) { return p.total_degree(); }, leading_minors));
  return d;
}

mpz_class coefficient_bound(const DenseMatrix &m, bool leading_minors) {
  const std::size_t n = static_cast<std::size_t>(m.order);
  std::vector<mpz_class> rows(n, 0), cols(n, 0);
  for (std::size_t r = 0; r < n; ++r)
    for (std::size_t c = 0; c < n; ++c) {
      const mpz_class s = m.at(static_cast<int>(r), static_cast<int>(c)).norm1();
      const mpz_class s2 = s * s;
      rows[r] += s2;
      cols[c] += s2;
    }
  if (leading_minors) {
    for (auto &r : rows) r = std::max(r, mpz_class(1));
    for (auto &c : cols) c = std::max(c, mpz_class(1));
  }
  // For [[x^2 + 1, 2*x - 3], [x - 1, 5]] the rows give 29 * 29 = 841 and the columns 8 * 50 = 400,
  // so b = 20; the determinant is 3x^2 + 5x + 2.
  const mpz_class h2 = std::min(product_tree(std::move(rows)), product_tree(std::move(cols)));
  mpz_class b;
  mpz_sqrt(b.get_mpz_t(), h2.get_mpz_t());
  // mpz_sqrt rounds down, so a non-square h2 needs one more.
  if (b * b < h2) b += 1;
  return b;
}

std::vector<mpz_class> charpoly_coefficient_bounds(const std::vector<mpz_class> &A, int n) {
  const std::size_t N = static_cast<std::size_t>(n < 0 ? 0 : n);
  auto [rows, cols] = squared_line_norms(A, N);
  for (auto &r : rows) r = ceil_sqrt(r);
  for (auto &c : cols) c = ceil_sqrt(c);
  const std::vector<mpz_class> er = elementary_symmetric(rows), ec = elementary_symmetric(cols);
  std::vector<mpz_class> B(N + 1);
  // For A = [[1, 2], [3, 4]] the rounded row norms 3, 5 and column norms 4, 5 give B = 15, 8, 1
  // against x^2 - 5x - 2.
  for (std::size_t k = 0; k <= N; ++k) B[k] = std::min(er[N - k], ec[N - k]);
  return B;
}

mpz_class charpoly_bound(const std::vector<mpz_class> &A, int n) {
  const std::vector<mpz_class> B = charpoly_coefficient_bounds(A, n);
  return *std::max_element(B.begin(), B.end());
}

}  // namespace moddet::solve
