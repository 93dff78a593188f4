/*
 * Maps a --matrix name to the parser, help lines, example and list names of a matrix family
 * through one constant table, kFamilies. A caller finds a row with find_family, or takes the whole
 * table from families(), then calls its parse on text or its from_values on ready tokens. Where a
 * family's own parser has another signature, a small adapter above the table fits it to Parsed.
 * The help and the name list are built from the same rows.
 */
#include "solve/families/families.hpp"

#include <algorithm>

#include "solve/families/dense.hpp"
#include "solve/families/hankel.hpp"
#include "solve/families/symmetric_toeplitz.hpp"
#include "solve/families/toeplitz.hpp"

namespace moddet::solve {

namespace {

// Success here is a null problem that means no ';' was found, so callers go on to parse instead of
// returning it.
Parsed no_semicolon(std::string_view text, const char *family) {
  if (text.find(';') == std::string_view::npos) return std::shared_ptr<const Problem>();
  return Parsed::fail(std::string("';' separates the first column and the first row of --matrix toeplitz; ") +
                      "--matrix " + family + " takes one list");
}

Parsed problem_of(Result<SymmetricToeplitz> r) {
  if (!r) return Parsed::fail(r.error(), r.code());
  return std::shared_ptr<const Problem>(std::make_shared<SymmetricToeplitz>(std::move(*r)));
}

Parsed symmetric(std::string_view text, bool minors) {
  if (Parsed r = no_semicolon(text, "symmetric-toeplitz"); !r) return r;
  return problem_of(parse_symmetric_toeplitz(text, minors));
}

Parsed symmetric_values(std::span<const std::vector<std::string>> lists, bool minors) {
  if (lists.size() != 1) return Parsed::fail("--matrix symmetric-toeplitz takes one list");
  return problem_of(symmetric_toeplitz_of(lists[0], minors));
}

Parsed hankel(std::string_view text, bool minors) {
  if (Parsed r = no_semicolon(text, "hankel"); !r) return r;
  return parse_hankel(text, minors);
}

Parsed hankel_values(std::span<const std::vector<std::string>> lists, bool minors) {
  if (lists.size() != 1) return Parsed::fail("--matrix hankel takes one list");
  return hankel_of(lists[0], minors);
}

Parsed dense(std::string_view text, bool minors) {
  Result<Dense> r = parse_dense_family(text, minors ? DenseWhat::Minors : DenseWhat::Determinant);
  if (!r) return Parsed::fail(r.error(), r.code());
  return std::shared_ptr<const Problem>(std::make_shared<Dense>(std::move(*r)));
}

// Row order is the order of the help, and row 0 is the default. Null lists mark a family whose
// input is a matrix; from_values is null there too, so test it before calling.
const Family kFamilies[] = {
    {"symmetric-toeplitz",
     kExample,
     {"T[i][j] = t(|i - j| + 1), VECTOR = t1,...,tm", nullptr},
     symmetric,
     symmetric_values,
     {"generator", nullptr}},
    {"toeplitz",
     "4,1,0,2,3; 4,2,u,1,w",
     {"T[i][j] = c(i - j + 1) for i >= j, r(j - i + 1) above,", "VECTOR = c1,...,cm; r1,...,rm (c1 = r1)"},
     parse_toeplitz,
     toeplitz_of,
     {"column", "row"}},
    {"hankel",
     "1,2,6,20,70,u,924,3432,w",
     {"H[i][j] = h(i + j - 1), VECTOR = h1,...,h(2m-1)", nullptr},
     hankel,
     hankel_values,
     {"sequence", nullptr}},
    {"dense", kDenseExample, {"any square matrix, MATRIX as below", nullptr}, dense, nullptr, {nullptr, nullptr}},
};

}  // namespace

std::span<const Family> families() { return kFamilies; }

const Family *find_family(std::string_view name) {
  for (const Family &f : kFamilies)
    if (name == f.name) return &f;
  return nullptr;
}

std::string family_names(bool with_lists) {
  std::string names;
  for (const Family &f : kFamilies) {
    if (with_lists && f.lists[0] == nullptr) continue;
    if (!names.empty()) names += ", ";
    names += f.name;
  }
  return names;
}

// A row without lists also gives 1, so lists[0] is what tells a matrix input apart.
int list_count(const Family &f) { return f.lists[1] != nullptr ? 2 : 1; }

// "  NAME  (default) LINE", names padded to one column, a second line under the first.
std::string families_help() {
  constexpr std::size_t kColumn = 22;
  std::string out;
  bool first = true;
  for (const Family &f : kFamilies) {
    std::string line = "  " + std::string(f.name);
    // The longest name, symmetric-toeplitz, takes 2 + 18 characters and two spaces, exactly
    // kColumn. A longer one would keep its two spaces, but its first line would start to the right
    // of its second.
    line.resize(std::max(kColumn, line.size() + 2), ' ');
    out += line + (first ? "(default) " : "") + f.help[0] + "\n";
    if (f.help[1] != nullptr) out += std::string(kColumn, ' ') + f.help[1] + "\n";
    first = false;
  }
  return out;
}

}  // namespace moddet::solve
