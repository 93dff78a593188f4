/*
 * Turns the parser's polynomials into entries that keep their typed text, and evaluates them
 * modulo a prime. Typed text and ready-made tokens differ only in the parser call: both results
 * pass through one conversion, and a failure keeps its message and code. EntryValues reduces the
 * big coefficients once, when built, so that each point afterwards costs word arithmetic alone.
 */
#include "solve/families/entries.hpp"

#include "solve/base/calibrate.hpp"
#include "solve/families/dense_input.hpp"
#include "solve/families/problem.hpp"

namespace moddet::solve {

namespace {

// The parser's polynomials as entries, the integers and the symbols u, w alone marked.
EntryInput entries_from(EntryLists &&in) {
  EntryInput out;
  // Moved before the loop, because the symbol test below looks names up in out.variables.
  out.variables = std::move(in.variables);
  for (std::size_t l = 0; l < in.entries.size(); ++l) {
    std::vector<Entry> list(in.entries[l].size());
    for (std::size_t k = 0; k < list.size(); ++k) {
      Entry &e = list[k];
      e.text = std::move(in.texts[l][k]);
      e.poly = std::move(in.entries[l][k]);
      if (const mpz_class *c = e.poly.constant()) {
        e.value = *c;
      } else if (e.poly.is_zero()) {
        e.value = 0;
      } else if (e.poly.terms().size() == 1 && e.poly.terms()[0].c == 1 && e.poly.total_degree() == 1) {
        // Relies on exponent vectors ending at their last nonzero exponent: with variables (a, u),
        // the entry u has exponents {0, 1}, so size - 1 = 1 names u. 2u and u^2 stay unmarked.
        const std::string &name = out.variables[e.poly.terms()[0].e.size() - 1];
        if (name == "u" || name == "w") e.symbol = name[0];
      }
    }
    out.lists.push_back(std::move(list));
  }
  return out;
}

}  // namespace

Result<EntryInput> parse_entries(std::span<const std::string_view> texts, std::span<const std::string> nouns,
                                 std::size_t max) {
  Result<EntryLists> r = parse_entry_lists(texts, nouns, max);
  if (!r) return Result<EntryInput>::fail(r.error(), r.code());
  return entries_from(std::move(*r));
}

Result<EntryInput> entries_of(std::span<const std::vector<std::string>> tokens, std::span<const std::string> nouns,
                              std::size_t max) {
  Result<EntryLists> r = entry_lists_of(tokens, nouns, max);
  if (!r) return Result<EntryInput>::fail(r.error(), r.code());
  return entries_from(std::move(*r));
}

bool symbols_only(const std::vector<Entry> &e, const std::vector<std::string> &variables) {
  for (const std::string &v : variables)
    if (v != "u" && v != "w") return false;
  int seen[2] = {0, 0};
  for (const Entry &x : e) {
    if (x.symbol != 0) {
      // The index is 0 for u and 1 for w; in (u, 1, u) the second u raises its count to 2 and
      // fails.
      if (++seen[x.symbol == 'w'] > 1) return false;
    } else if (x.poly.constant() == nullptr && !x.poly.is_zero()) {
      return false;
    }
  }
  return true;
}

EntryValues::EntryValues(const std::vector<Entry> &e, u64 p) : p_(p), constant_(e.size(), 0) {
  for (std::size_t k = 0; k < e.size(); ++k)
    for (const Term &t : e[k].poly.terms()) {
      // Floor division gives a residue in [0, p) for negative coefficients too: -3 mod 7 is 4.
      const u64 c = mpz_fdiv_ui(t.c.get_mpz_t(), p);
      if (t.e.empty()) {
        constant_[k] = c;
        continue;
      }
      // The factors occupy [first, end) of factors_, so end is set after they are pushed.
      // Exponents {2, 0, 1} store (0, 2) and (2, 1), skipping the absent variable.
      Monomial m{static_cast<std::uint32_t>(k), c, static_cast<std::uint32_t>(factors_.size()), 0};
      for (std::size_t v = 0; v < t.e.size(); ++v)
        if (t.e[v] != 0)
          factors_.push_back({static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(t.e[v])});
      m.end = static_cast<std::uint32_t>(factors_.size());
      monomials_.push_back(m);
    }
}

void EntryValues::at(const u64 *point, u64 *v) const {
  // Overwrites v first, since the monomials are then added onto it. For 5 + 3x^2 at x = 2 mod 7: v
  // starts at 5, the monomial gives 12 = 5, and the sum 10 becomes 3.
  std::copy(constant_.begin(), constant_.end(), v);
  for (const Monomial &m : monomials_) {
    u64 x = m.c;
    for (std::uint32_t f = m.first; f < m.end; ++f) {
      const u64 y = point[factors_[f].variable];
      x = mul_mod(x, factors_[f].exponent == 1 ? y : pow_mod(y, factors_[f].exponent, p_), p_);
    }
    v[m.entry] = add_mod(v[m.entry], x, p_);
  }
}

double residues_seconds(const std::vector<Entry> &e) {
  return median_seconds([] {}, [&] { EntryValues values(e, kCalibrationPrime); });
}

double entry_words(const std::vector<Entry> &e) {
  double words = 0;
  // Without this test a lone u would count one word for its coefficient 1.
  for (const Entry &x : e)
    if (x.symbol == 0)
      for (const Term &t : x.poly.terms()) words += static_cast<double>(mpz_size(t.c.get_mpz_t()));
  return words;
}

std::vector<mpz_class> torus_bounds(const std::vector<Entry> &e) {
  std::vector<mpz_class> a(e.size());
  for (std::size_t k = 0; k < a.size(); ++k) a[k] = e[k].poly.norm1();
  return a;
}

std::string entries_text(const std::vector<Entry> &e) {
  std::string s = "(";
  for (std::size_t k = 0; k < e.size(); ++k) {
    if (k) s += ", ";
    s += e[k].text;
  }
  return s + ")";
}

std::string entries_json(const std::vector<Entry> &e) {
  std::string j = "[";
  for (std::size_t k = 0; k < e.size(); ++k) {
    if (k) j += ',';
    // Integers are written as strings too, so their size does not matter to a JSON reader's number
    // type.
    j += json_string(e[k].text);
  }
  return j + "]";
}

}  // namespace moddet::solve
