#include "solve/families/dense_bound.hpp"

#include <algorithm>

namespace moddet::solve {

namespace {

// The least of the row sums and the column sums of each line's largest
// deg(entry); deg gives -1 for a zero entry.
template <class Degree>
std::int64_t line_bound(const DenseMatrix &m, Degree deg) {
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
    rows += std::max<std::int64_t>(row_max, 0);
  }
  std::int64_t cols = 0;
  for (std::int64_t d : col_max) {
    zero_line |= d < 0;
    cols += std::max<std::int64_t>(d, 0);
  }
  // A zero row or column makes the determinant 0.
  return zero_line ? 0 : std::min(rows, cols);
}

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

}  // namespace

DenseDegrees degree_bounds(const DenseMatrix &m) {
  DenseDegrees d;
  std::int64_t sum = 0;
  for (std::size_t v = 0; v < m.variables.size(); ++v) {
    const int var = static_cast<int>(v);
    d.variable.push_back(line_bound(m, [var](const Poly &p) { return p.degree(var); }));
    sum += d.variable.back();
  }
  d.total = std::min(sum, line_bound(m, [](const Poly &p) { return p.total_degree(); }));
  return d;
}

mpz_class coefficient_bound(const DenseMatrix &m) {
  const std::size_t n = static_cast<std::size_t>(m.order);
  std::vector<mpz_class> rows(n, 0), cols(n, 0);
  for (std::size_t r = 0; r < n; ++r)
    for (std::size_t c = 0; c < n; ++c) {
      const mpz_class s = m.at(static_cast<int>(r), static_cast<int>(c)).norm1();
      const mpz_class s2 = s * s;
      rows[r] += s2;
      cols[c] += s2;
    }
  const mpz_class h2 = std::min(product_tree(std::move(rows)), product_tree(std::move(cols)));
  mpz_class b;
  mpz_sqrt(b.get_mpz_t(), h2.get_mpz_t());
  if (b * b < h2) b += 1;
  return b;
}

}  // namespace moddet::solve
