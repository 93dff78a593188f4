#include "solve/families/entries.hpp"

#include <algorithm>

#include "solve/base/calibrate.hpp"
#include "solve/base/decimal.hpp"
#include "solve/families/problem.hpp"

namespace moddet::solve {

namespace {

bool is_separator(char c) { return c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool is_blank(char c) { return c != ',' && is_separator(c); }

bool is_integer(std::string_view s) {
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "-5/6": an integer, '/', digits.
bool is_fraction(std::string_view s) {
  const std::size_t slash = s.find('/');
  if (slash == std::string_view::npos) return false;
  const std::string_view den = s.substr(slash + 1);
  return is_integer(s.substr(0, slash)) && !den.empty() &&
         std::all_of(den.begin(), den.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

namespace {

// Token k (from 0) of a list as an entry, or the message that refuses it.
Result<Entry> entry_of(std::string_view tok, std::size_t k, const std::string &noun, bool noun_at_bad_token) {
  const std::string entry = "entry " + std::to_string(k + 1);
  const std::string where = entry + " of " + noun;
  if (tok.empty()) return Result<Entry>::fail(where + " is empty");
  Entry e;
  e.text = std::string(tok);
  if (tok == "u" || tok == "w") {
    e.symbol = tok[0];
  } else if (is_integer(tok)) {
    if (!decimal_value(tok, e.value)) return Result<Entry>::fail("interrupted while reading " + noun, Exit::Interrupt);
  } else if (is_fraction(tok)) {
    const std::size_t slash = tok.find('/');
    if (!decimal_value(tok.substr(0, slash), e.value) || !decimal_value(tok.substr(slash + 1), e.den))
      return Result<Entry>::fail("interrupted while reading " + noun, Exit::Interrupt);
    if (e.den == 0) return Result<Entry>::fail(where + " " + quote_token(tok) + " has a zero denominator");
    mpz_class g;
    mpz_gcd(g.get_mpz_t(), e.value.get_mpz_t(), e.den.get_mpz_t());
    e.value /= g;
    e.den /= g;
  } else {
    return Result<Entry>::fail((noun_at_bad_token ? where : entry) + " " + quote_token(tok) +
                               " is neither an integer nor one of the symbols u, w");
  }
  return e;
}

}  // namespace

Result<std::vector<Entry>> parse_entry_list(std::string_view text, const std::string &noun, std::size_t max,
                                            bool noun_at_bad_token) {
  using R = Result<std::vector<Entry>>;
  std::vector<Entry> out;
  std::size_t at = 0;
  auto skip_blanks = [&] {
    while (at < text.size() && is_blank(text[at])) ++at;
  };
  skip_blanks();
  if (at == text.size()) return R::fail(noun + " is empty");
  // A separator is a run of blanks holding at most one comma.
  for (;;) {
    const std::size_t start = at;
    while (at < text.size() && !is_separator(text[at])) ++at;
    const std::string_view tok = text.substr(start, at - start);
    if (!tok.empty() && out.size() == max) return R::fail(noun + " has more than " + std::to_string(max) + " entries");
    Result<Entry> e = entry_of(tok, out.size(), noun, noun_at_bad_token);
    if (!e) return R::fail(e.error());
    out.push_back(std::move(*e));
    skip_blanks();
    if (at == text.size()) break;
    if (text[at] == ',') {
      ++at;
      skip_blanks();
    }
  }
  return out;
}

Result<std::vector<Entry>> entries_of(std::span<const std::string> tokens, const std::string &noun, std::size_t max,
                                      bool noun_at_bad_token) {
  using R = Result<std::vector<Entry>>;
  if (tokens.empty()) return R::fail(noun + " is empty");
  std::vector<Entry> out;
  for (const std::string &tok : tokens) {
    if (!tok.empty() && out.size() == max) return R::fail(noun + " has more than " + std::to_string(max) + " entries");
    Result<Entry> e = entry_of(tok, out.size(), noun, noun_at_bad_token);
    if (!e) return R::fail(e.error());
    out.push_back(std::move(*e));
  }
  return out;
}

Result<std::size_t> find_symbol(const std::vector<Entry> &e, char symbol) {
  std::size_t found = 0;
  for (std::size_t at = 0; at < e.size(); ++at) {
    if (e[at].symbol != symbol) continue;
    if (found != 0)
      return Result<std::size_t>::fail(std::string("the symbol ") + symbol + " appears twice (entries " +
                                       std::to_string(found) + " and " + std::to_string(at + 1) + ")");
    found = at + 1;
  }
  return found;
}

std::vector<u64> residues(const std::vector<Entry> &e, u64 p) {
  std::vector<u64> v(e.size());
  for (std::size_t k = 0; k < v.size(); ++k)
    v[k] = e[k].symbol != 0 ? 0 : mpz_fdiv_ui(e[k].value.get_mpz_t(), p);
  return v;
}

double residues_seconds(const std::vector<Entry> &e) {
  std::vector<u64> v;
  return median_seconds([] {}, [&] { v = residues(e, kCalibrationPrime); });
}

double entry_words(const std::vector<Entry> &e) {
  double words = 0;
  for (const Entry &x : e) words += static_cast<double>(mpz_size(x.value.get_mpz_t()));
  return words;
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
    j += json_string(e[k].text);
  }
  return j + "]";
}

}  // namespace moddet::solve
