/*
 * Turns a first column and a first row, given as one string or as two token lists, into a Toeplitz
 * problem, and supplies that problem's determinants, row and column norms and printed forms. Both
 * entry points end in make_toeplitz, which checks the pair and joins it into one list of 2m
 * entries, column first. Each later method relies on that layout: index k below m is a column
 * entry, and m + k a row entry, so the row starts at m even when only a smaller leading block is
 * wanted.
 */
#include "solve/families/toeplitz.hpp"

#include "solve/base/limits.hpp"
#include "moddet.h"

namespace moddet::solve {

Result<std::shared_ptr<const Problem>> parse_toeplitz(std::string_view text, bool minors) {
  using R = Result<std::shared_ptr<const Problem>>;
  const std::size_t semi = text.find(';');
  if (semi == std::string_view::npos)
    return R::fail(
        "--matrix toeplitz takes the first column and the first row separated by ';', as in 1,2,3; 1,5,u");
  if (text.find(';', semi + 1) != std::string_view::npos)
    return R::fail("--matrix toeplitz takes one ';', between the first column and the first row");
  // Texts and nouns run in parallel, and their order fixes lists[0] as the column and lists[1] as
  // the row for make_toeplitz.
  const std::string_view texts[] = {text.substr(0, semi), text.substr(semi + 1)};
  const std::string nouns[] = {"the first column", "the first row"};
  Result<EntryInput> in = parse_entries(texts, nouns, kMaxOrder);
  if (!in) return R::fail(in.error(), in.code());
  return make_toeplitz(std::move(*in), minors);
}

Result<std::shared_ptr<const Problem>> toeplitz_of(std::span<const std::vector<std::string>> lists, bool minors) {
  using R = Result<std::shared_ptr<const Problem>>;
  if (lists.size() != 2) return R::fail("--matrix toeplitz takes the first column and the first row");
  const std::string nouns[] = {"the first column", "the first row"};
  Result<EntryInput> in = entries_of(lists, nouns, kMaxOrder);
  if (!in) return R::fail(in.error(), in.code());
  return make_toeplitz(std::move(*in), minors);
}

Result<std::shared_ptr<const Problem>> make_toeplitz(EntryInput in, bool minors) {
  using R = Result<std::shared_ptr<const Problem>>;
  std::vector<Entry> &column = in.lists[0], &first_row = in.lists[1];
  const std::size_t m = column.size();
  // Equal lengths come first, so that the comparison of the two first entries below finds one in
  // the row whenever the column has one. Both lists must be non-empty by then.
  if (first_row.size() != m)
    return R::fail("the first column has " + std::to_string(m) + " entries and the first row " +
                   std::to_string(first_row.size()) + ": both have one per row of the matrix");
  if (!(column[0].poly == first_row[0].poly))
    return R::fail("the first entries of the column " + quote_token(column[0].text) + " and of the row " +
                   quote_token(first_row[0].text) + " differ: both are the diagonal");

  // The references point into in.lists, so the column and row are emptied from here on; m was
  // taken before, and in.variables stays usable.
  std::vector<Entry> entries = std::move(column);
  for (Entry &e : first_row) entries.push_back(std::move(e));
  // Entry k < m is c(k+1), on the diagonal i - j = k; entry m + k is r(k+1),
  // on j - i = k (r1 repeats c1).
  const int M = static_cast<int>(m);
  // Tells whether entry k occurs in a given row or column. With M = 3, c2 (k = 1) is in rows 1 and
  // 2 and columns 0 and 1, while r2 (k = 4) is in rows 0 and 1 and columns 1 and 2.
  auto holds = [M](std::size_t k, int line, bool column) {
    const int d = static_cast<int>(k < static_cast<std::size_t>(M) ? k : k - static_cast<std::size_t>(M));
    if (d == 0) return true;
    const bool below = k < static_cast<std::size_t>(M);
    // In row i it is at column i -+ d; in column j at row j +- d.
    return below != column ? line >= d : line < M - d;
  };
  // Positions count from 1 within their own list: for m = 3, index 4 is row entry 2. The JSON half
  // opens with a comma because it continues an object already begun.
  auto where = [m](std::size_t at) -> std::pair<std::string, std::string> {
    if (at == 0 || at == m) return {"on the diagonal", ",\"in\":\"diagonal\",\"position\":1"};
    const bool in_col = at < m;
    const std::size_t k = in_col ? at + 1 : at - m + 1;
    return {std::string("at ") + (in_col ? "column" : "row") + " entry " + std::to_string(k),
            std::string(",\"in\":\"") + (in_col ? "column" : "row") + "\",\"position\":" + std::to_string(k)};
  };
  auto [slots, total] = structured_slots(M, entries, in.variables, holds, where);
  // The slots are computed from entries before this moves them away.
  return std::shared_ptr<const Problem>(
      std::make_shared<Toeplitz>(M, std::move(entries), std::move(slots), total, minors));
}

void Toeplitz::compute(const std::vector<u64> &v, u64 p, u64 *out) const {
  const int m = order();
  if (minors())
    minorsToeplitz(v.data(), v.data() + m, m, p, out);
  else
    out[0] = detToeplitz(v.data(), v.data() + m, m, p);
}

// Writes the leading k by k block row by row. The diagonal is read from r1, at v[m]: for m = 3 and
// k = 2 the words are v[3], v[4], v[1], v[3].
void Toeplitz::dense_block(const std::vector<u64> &v, int k, u64 *M) const {
  const std::size_t m = static_cast<std::size_t>(order()), K = static_cast<std::size_t>(k);
  for (std::size_t i = 0; i < K; ++i)
    for (std::size_t j = 0; j < K; ++j) M[i * K + j] = i > j ? v[i - j] : v[m + j - i];
}

// Gets the leading k by k determinant from whichever routine compute does not use, so the two can
// be compared. The last of the k minors is that determinant, hence k must be at least 1.
u64 Toeplitz::other_route(const std::vector<u64> &v, int k, u64 p) const {
  const int m = order();
  if (minors()) return detToeplitz(v.data(), v.data() + m, k, p);
  std::vector<u64> d(static_cast<std::size_t>(k));
  minorsToeplitz(v.data(), v.data() + m, k, p, d.data());
  return d.back();
}

namespace {

// Line i of the matrix whose entries below the diagonal come from `before`
// and above it from `after` (before[0] = after[0] on it): before(i+1), ...,
// before2, then after1, ..., after(m-i). Rows take c then r, columns r then c.
std::vector<mpz_class> line_norms2(std::span<const mpz_class> before, std::span<const mpz_class> after) {
  const std::size_t m = before.size();
  const std::vector<mpz_class> pb = square_prefix(before), pa = square_prefix(after);
  std::vector<mpz_class> lines(m);
  // Subtracting pb[1] drops before[0], as after[0] already counts the diagonal. For column 1,2,3
  // and row 1,5,7, row 1 is 2,1,5: (5 - 1) + 26 = 30. Prefix sums make each line's norm a constant
  // number of operations.
  for (std::size_t i = 0; i < m; ++i) lines[i] = pb[i + 1] - pb[1] + pa[m - i];
  return lines;
}

}  // namespace

std::vector<mpz_class> Toeplitz::row_norms2(const std::vector<mpz_class> &a) const {
  const std::span<const mpz_class> all(a);
  const std::size_t m = static_cast<std::size_t>(order());
  return line_norms2(all.first(m), all.subspan(m));
}

std::vector<mpz_class> Toeplitz::column_norms2(const std::vector<mpz_class> &a) const {
  const std::span<const mpz_class> all(a);
  const std::size_t m = static_cast<std::size_t>(order());
  return line_norms2(all.subspan(m), all.first(m));
}

std::string Toeplitz::echo_text() const {
  const std::size_t m = static_cast<std::size_t>(order());
  const std::vector<Entry> &e = entries();
  const std::vector<Entry> col(e.begin(), e.begin() + static_cast<long>(m)),
      row(e.begin() + static_cast<long>(m), e.end());
  const std::string what = "Toeplitz of order " + std::to_string(m) + ", first column " + entries_text(col) +
                           ", first row " + entries_text(row);
  return minors() ? "leading minors of " + what : what;
}

// Returns a run of fields that follows on from matrix_json() and adds no closing brace.
std::string Toeplitz::echo_json() const {
  const std::size_t m = static_cast<std::size_t>(order());
  const std::vector<Entry> &e = entries();
  const std::vector<Entry> col(e.begin(), e.begin() + static_cast<long>(m)),
      row(e.begin() + static_cast<long>(m), e.end());
  return matrix_json() + "\"column\":" + entries_json(col) + ",\"row\":" + entries_json(row);
}

}  // namespace moddet::solve
