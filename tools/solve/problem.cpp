/*
 * Turns the typed generator vector into a Problem and checks it against the settings.
 * parse_problem reads entries left to right, stopping at the first error, then locates the symbols
 * and derives their degree bounds. check_settings needs those bounds to decide whether a modulus
 * leaves room for enough points, so it runs on a parsed problem.
 */
#include "problem.hpp"

#include <algorithm>

#include "primes.hpp"

namespace moddet::solve {

namespace {

bool is_separator(char c) { return c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool is_blank(char c) { return c != ',' && is_separator(c); }

bool is_integer(std::string_view s) {
  // One sign is allowed, and the digits after it must not be empty, so a lone "-" is refused.
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string quote_token(std::string_view tok) {
  // Counts input bytes, not output: with all 24 escaped to four characters, plus dots and quotes,
  // the result is at most 101 long.
  constexpr std::size_t kShown = 24;
  std::string q = "'";
  for (std::size_t i = 0; i < tok.size() && i < kShown; ++i) {
    const unsigned char c = static_cast<unsigned char>(tok[i]);
    if (c < 0x20 || c >= 0x7f) {  // control bytes and bytes of no ASCII character
      constexpr char kHex[] = "0123456789abcdef";
      q += "\\x";
      q += kHex[c >> 4];
      q += kHex[c & 15];
    } else {
      q += static_cast<char>(c);
    }
  }
  if (tok.size() > kShown) q += "...";
  return q + "'";
}

namespace {

// The number of entries of the order-m matrix that position k fills, capped at m.
i64 degree_bound(int k, int m) {
  // Position 1 is the main diagonal with m entries; position k > 1 fills two diagonals of m - k +
  // 1. At m = 10, position 7 gives 8, position 9 gives 4, and position 3 gives 16, capped to 10.
  const i64 filled = k == 1 ? m : 2 * static_cast<i64>(m - k + 1);
  return std::min<i64>(filled, m);
}

}  // namespace

Parsed<Problem> parse_problem(std::string_view text) {
  using Result = Parsed<Problem>;
  Problem pr;
  std::size_t at = 0;
  auto skip_blanks = [&] {
    while (at < text.size() && is_blank(text[at])) ++at;
  };
  skip_blanks();
  if (at == text.size()) return Result::fail("the generator vector is empty");
  // A separator is a run of blanks holding at most one comma.
  for (;;) {
    const std::size_t start = at;
    while (at < text.size() && !is_separator(text[at])) ++at;
    const std::string_view tok = text.substr(start, at - start);
    const std::string where = "entry " + std::to_string(pr.t.size() + 1);
    // Catches "1,,2", a leading comma and a trailing one: after "1,2," the scan resumes at the end
    // of the text and reports entry 3.
    if (tok.empty()) return Result::fail(where + " of the generator vector is empty");
    if (pr.order() == kMaxOrder)
      return Result::fail("the generator vector has more than " + std::to_string(kMaxOrder) + " entries");
    Entry e;
    e.text = std::string(tok);
    if (tok == "u" || tok == "w") {
      e.symbol = tok[0];
    } else if (is_integer(tok)) {
      // GMP's parser does not accept a leading plus, so it is cut off first.
      e.value.set_str(std::string(tok.front() == '+' ? tok.substr(1) : tok), 10);
    } else {
      return Result::fail(where + " " + quote_token(tok) +
                          " is neither an integer nor one of the symbols u, w");
    }
    pr.t.push_back(std::move(e));
    skip_blanks();
    if (at == text.size()) break;
    if (text[at] == ',') {
      ++at;
      skip_blanks();
    }
  }

  const int m = pr.order();
  for (char name : {'u', 'w'}) {
    int found = 0;
    for (int k = 0; k < m; ++k) {
      if (pr.t[k].symbol != name) continue;
      if (found != 0)
        return Result::fail(std::string("the symbol ") + name + " appears twice (entries " +
                            std::to_string(found) + " and " + std::to_string(k + 1) + ")");
      // Stored counting from 1, which leaves 0 free to mean not found yet.
      found = k + 1;
    }
    if (found != 0) pr.symbols.push_back({name, found, degree_bound(found, m)});
  }
  // Every term of the determinant is a product of m entries, each of degree at
  // most one in the symbols together.
  i64 sum = 0;
  for (const Symbol &s : pr.symbols) sum += s.bound;
  // Bounds of 8 and 4 at m = 10 sum to 12, and the order caps the total at 10.
  pr.total_bound = std::min<i64>(sum, m);
  return {std::move(pr), {}};
}

std::optional<std::string> check_settings(const Problem &pr, const Settings &s) {
  if (!s.prime) return std::nullopt;
  const u64 p = *s.prime;
  if (p >= (u64{1} << 63) || !is_prime(p))
    return "the modulus " + std::to_string(p) + " is not a prime below 2^63";
  if (s.early) return std::string("--early applies over the integers, not with a modulus");
  i64 top = 0;
  for (const Symbol &sym : pr.symbols) top = std::max(top, sym.bound);
  // With top = 8 the points are 1 to 9 and the check point 10, so p must exceed 10 to keep them
  // distinct and non-zero modulo p: 11 passes, 7 fails. Without symbols no points are needed.
  const i64 points = pr.symbols.empty() ? 0 : top + 1;
  // The points 1 .. top + 1 and a check point beyond them.
  if (p <= static_cast<u64>(points) + 1)
    return "the prime " + std::to_string(p) + " is too small: degree bound " + std::to_string(top) +
           " needs " + std::to_string(points) + " points and a check point beyond them (a prime above " +
           std::to_string(points + 1) + ")";
  return std::nullopt;
}

}  // namespace moddet::solve
