// A square matrix of polynomials with integer coefficients in any number of
// variables (up to kMaxVariables), read from the forms users have at hand. Pure: parsing never
// prints and never exits, so the program, its fuzz target and the Python
// module share it.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "solve/base/limits.hpp"
#include "solve/families/poly.hpp"
#include "solve/base/status.hpp"

namespace moddet::solve {

struct DenseMatrix {
  int order = 0;
  // The names that the expanded entries hold, in byte order: Term::e[v] is
  // the power of variables[v].
  std::vector<std::string> variables;
  std::vector<Poly> entries;  // row by row, order * order

  const Poly &at(int row, int col) const { return entries[static_cast<std::size_t>(row) * order + col]; }
};

// The forms, each with any blanks and line breaks between tokens save where
// they separate entries:
//   rows, one per line, entries separated by commas and/or blanks
//     1 x+1          (a blank separates unless an operator joins its sides:
//     -2 x - 1        "x - 1" and "x-1" are one entry, "x -1" two)
//   [1, x + 1; -2, x - 1]                  PARI/GP (rows as above, ';' between)
//   [[1, x + 1], [-2, x - 1]]              Python, SymPy, Maple; also Matrix(...)
//   {{1, x + 1}, {-2, x - 1}}              Mathematica
// Entries: integers of any size, identifiers ([A-Za-z_][A-Za-z0-9_]*, at most
// kMaxVariables distinct), + - * ^ (or **), parentheses; an exponent is a constant
// non-negative integer expression. Bounded by the limits of limits.hpp: the
// order (kMaxDenseOrder), an entry's degree in each variable
// (kMaxEntryDegree), exponents (kMaxExponent), nesting (kMaxNesting) and the
// expanded size of all entries and the work of expanding them (the budget).
// The text itself is bounded by the caller (kMaxInputBytes for files). A
// failure is Exit::BadInput with one line naming the entry's row and column.
struct ExpansionBudget {
  // words: the entries read so far plus the product or power being formed
  // (its product_words_bound()), so that a long chain of products is no
  // costlier than the power it spells; work: product_work_bound() summed over
  // every product (sums and the literals are bounded by the text).
  std::uint64_t words = kMaxExpandedWords;
  std::uint64_t work = kMaxExpansionWork;
};
Result<DenseMatrix> parse_dense(std::string_view text, const ExpansionBudget &budget = {});

// Lists of entries in the same syntax, sharing their variables: a structured
// matrix's generators. Each text is a list, its entries separated as in a row
// (line breaks are blanks too); from tokens, each token is one entry. At most
// max entries a list. A failure is one line naming the entry and its noun
// ("entry 3 of the first row: ...").
struct EntryLists {
  std::vector<std::string> variables;            // in byte order, as DenseMatrix's
  std::vector<std::vector<Poly>> entries;        // one vector per list
  std::vector<std::vector<std::string>> texts;   // each entry as typed
};
Result<EntryLists> parse_entry_lists(std::span<const std::string_view> texts, std::span<const std::string> nouns,
                                     std::size_t max);
Result<EntryLists> entry_lists_of(std::span<const std::vector<std::string>> tokens,
                                  std::span<const std::string> nouns, std::size_t max);

// text in single quotes for a message: a short prefix, bytes outside
// printable ASCII escaped as \xHH (quote_token's form).
std::string quote_text(std::string_view text);

}  // namespace moddet::solve
