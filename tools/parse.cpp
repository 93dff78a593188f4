/*
 * Turns the command line into a checked problem in two stages. parse_args reads the arguments into
 * Options and proves the modulus prime and below 2^63; make_problem then reads the vector text
 * modulo that prime, finds the symbols and derives their degree bounds. The second stage does not
 * test the modulus again, so it relies on the default or on a value the first has accepted. The
 * first failure ends either stage and travels up as the message in Parsed, with no value beside
 * it.
 */
#include "parse.hpp"

#include <algorithm>

namespace moddet_cli {

namespace {

__extension__ typedef unsigned __int128 u128;

// The product of two 64-bit words needs up to 128 bits, so it is widened before the reduction; the
// remainder is below n and fits a word again. n must not be 0.
u64 mul_mod(u64 a, u64 b, u64 n) { return static_cast<u64>(static_cast<u128>(a) * b % n); }

// Square and multiply from the lowest bit of e: a holds the base to the power 1, 2, 4 and so on,
// and r collects those whose bit is set.
u64 pow_mod(u64 a, u64 e, u64 n) {
  u64 r = 1 % n;
  for (a %= n; e != 0; e >>= 1) {
    if (e & 1) r = mul_mod(r, a, n);
    a = mul_mod(a, a, n);
  }
  return r;
}

// Empty text is refused here, so the digit loops of parse_word and reduce_decimal run at least
// once.
bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The result is a view into the caller's text, valid only as long as that text. Newlines are not
// blanks and stay in.
std::string_view trim(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

// Miller-Rabin with the first twelve primes as bases: exact below 3.3 * 10^24.
bool is_prime(u64 n) {
  constexpr u64 kBases[] = {2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37};
  if (n < 2) return false;
  // Division by the bases settles every n up to 37 and every even n. What remains is odd and not a
  // multiple of a base, so s below is at least 1.
  for (u64 b : kBases) {
    if (n == b) return true;
    if (n % b == 0) return false;
  }
  u64 d = n - 1;
  int s = 0;
  // Writes n - 1 as d * 2^s with d odd: n = 41 gives d = 5, s = 3. Base 2 then starts at 2^5 = 32,
  // and one squaring gives 1024 mod 41 = 40 = n - 1, so it passes.
  while ((d & 1) == 0) {
    d >>= 1;
    ++s;
  }
  for (u64 b : kBases) {
    u64 x = pow_mod(b, d, n);
    if (x == 1 || x == n - 1) continue;
    bool composite = true;
    for (int r = 1; r < s && composite; ++r) {
      x = mul_mod(x, x, n);
      if (x == n - 1) composite = false;
    }
    if (composite) return false;
  }
  return true;
}

std::optional<u64> parse_word(std::string_view s) {
  if (!all_digits(s)) return std::nullopt;
  u64 v = 0;
  for (char c : s) {
    u64 d = static_cast<u64>(c - '0');
    // Tests for overflow before it happens: v * 10 + d fits exactly when v <= (2^64 - 1 - d) / 10.
    // So 18446744073709551615 is accepted, and the same number ending in 6 is refused.
    if (v > (~u64{0} - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

std::optional<u64> reduce_decimal(std::string_view s, u64 p) {
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (!all_digits(s)) return std::nullopt;
  // Digit by digit: r < p < 2^63 keeps 10r + 9 within 128 bits with room.
  u64 r = 0;
  for (char c : s) r = static_cast<u64>((static_cast<u128>(r) * 10 + static_cast<u64>(c - '0')) % p);
  // A zero residue stays 0, since p - 0 would leave the range [0, p). For example, -12 modulo 7
  // has r = 5 and gives 2.
  return negative && r != 0 ? p - r : r;
}

Parsed<std::vector<Entry>> parse_vector(std::string_view text, u64 p) {
  using Result = Parsed<std::vector<Entry>>;
  std::vector<Entry> out;
  if (trim(text).empty()) return Result::fail("the generator vector is empty");
  std::size_t start = 0;
  // Runs once per comma and once more for the tail, so a trailing comma yields an empty last entry
  // and an error.
  for (;;) {
    std::size_t comma = text.find(',', start);
    std::string_view raw = text.substr(start, comma == std::string_view::npos ? text.npos : comma - start);
    std::string_view tok = trim(raw);
    const std::string where = "entry " + std::to_string(out.size() + 1);
    if (tok.empty()) return Result::fail(where + " of the generator vector is empty");
    // Tested before the push, so kMaxOrder entries pass and the next one fails before it is
    // converted.
    if (static_cast<int>(out.size()) == kMaxOrder)
      return Result::fail("the generator vector has more than " + std::to_string(kMaxOrder) + " entries");
    Entry e;
    if (tok == "u" || tok == "w") {
      e.symbol = tok[0];
    } else {
      std::optional<u64> r = reduce_decimal(tok, p);
      if (!r)
        return Result::fail(where + " '" + std::string(tok) +
                            "' is neither an integer nor one of the symbols u, w");
      e.value = *r;
    }
    out.push_back(e);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return {std::move(out), {}};
}

// Position 1 fills the diagonal, m entries; position k > 1 fills two diagonals of m - k + 1 each.
// With m = 10, position 7 gives 8, and position 2 gives 18, capped at 10.
i64 degree_bound(int k, int m) {
  i64 filled = k == 1 ? m : 2 * static_cast<i64>(m - k + 1);
  return std::min<i64>(filled, m);
}

Parsed<Options> parse_args(std::span<const std::string_view> args) {
  using Result = Parsed<Options>;
  Options o;
  bool have_vector = false, options_done = false;
  std::optional<std::string_view> prime_text;
  const std::size_t n = args.size();
  // The value of an option: after '=' in --name=VALUE, else the next argument.
  auto value_of = [&](std::size_t &i, std::string_view arg,
                      std::string_view name) -> std::optional<std::string_view> {
    // Only the long form can be longer than its name, and is_long has already seen the '='. An
    // empty value after it is returned as such, not as a missing one.
    if (arg.size() > name.size()) return arg.substr(name.size() + 1);
    if (i + 1 >= n) return std::nullopt;
    // Advances the caller's index, so the main loop does not read the value again as an argument.
    // It is taken even if it starts with '-'.
    return args[++i];
  };
  auto needs_value = [](std::string_view arg) {
    return Result::fail("option " + std::string(arg) + " needs a value");
  };
  auto is_long = [](std::string_view arg, std::string_view name) {
    return arg == name || (arg.size() > name.size() && arg.substr(0, name.size()) == name &&
                           arg[name.size()] == '=');
  };
  for (std::size_t i = 0; i < n; ++i) {
    std::string_view arg = args[i];
    // A '-' followed by a digit starts a vector, as in -4,u,1; one starting with -u needs "--"
    // before it.
    bool looks_like_option = !options_done && arg.size() >= 1 && arg[0] == '-' &&
                             !(arg.size() >= 2 && arg[1] >= '0' && arg[1] <= '9');
    if (!looks_like_option) {
      if (have_vector) return Result::fail("more than one generator vector given: '" + std::string(arg) + "'");
      o.vector = std::string(arg);
      have_vector = true;
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == "-h" || arg == "--help") {
      o.help = true;
      // Returns before the modulus check, so a bad -p earlier on the line does not hide the help.
      return {std::move(o), {}};
    } else if (arg == "--json") {
      o.json = true;
    } else if (arg == "-v" || arg == "--verbose") {
      o.verbose = true;
    } else if (arg == "-p" || is_long(arg, "--prime")) {
      prime_text = arg == "-p" ? value_of(i, arg, "-p") : value_of(i, arg, "--prime");
      if (!prime_text) return needs_value(arg);
    } else if (arg == "-s" || is_long(arg, "--seed")) {
      std::optional<std::string_view> s = arg == "-s" ? value_of(i, arg, "-s") : value_of(i, arg, "--seed");
      if (!s) return needs_value(arg);
      std::optional<u64> seed = parse_word(*s);
      if (!seed) return Result::fail("the seed '" + std::string(*s) + "' is not a decimal word");
      o.seed = *seed;
    } else {
      return Result::fail("unknown option '" + std::string(arg) + "'");
    }
  }
  // The modulus is checked once, after every argument: the last -p counts.
  if (prime_text) {
    std::optional<u64> p = parse_word(*prime_text);
    // Keeping p below 2^63 meets the precondition of reduce_decimal, and the prime test refuses 0
    // and 1.
    if (!p || *p >= (u64{1} << 63))
      return Result::fail("the modulus '" + std::string(*prime_text) + "' is not a decimal number below 2^63");
    if (!is_prime(*p)) return Result::fail("the modulus " + std::to_string(*p) + " is not prime");
    o.p = *p;
  }
  return {std::move(o), {}};
}

Parsed<Problem> make_problem(const Options &o) {
  using Result = Parsed<Problem>;
  Problem pr;
  pr.p = o.p;
  pr.seed = o.seed;
  pr.json = o.json;
  pr.verbose = o.verbose;
  Parsed<std::vector<Entry>> t = parse_vector(o.vector, o.p);
  if (!t) return Result::fail(std::move(t.error));
  pr.t = std::move(*t.value);
  const int m = static_cast<int>(pr.t.size());
  // This order puts u before w in symbols, wherever they stand in the vector.
  for (char name : {'u', 'w'}) {
    // Holds the position counted from 1, so 0 can mean not found yet.
    int found = 0;
    for (int k = 0; k < m; ++k) {
      if (pr.t[k].symbol != name) continue;
      if (found != 0)
        return Result::fail(std::string("the symbol ") + name + " appears twice (entries " +
                            std::to_string(found) + " and " + std::to_string(k + 1) + ")");
      found = k + 1;
    }
    if (found != 0) pr.symbols.push_back({name, found, degree_bound(found, m)});
  }
  if (pr.symbols.empty()) return Result::fail("the generator vector holds no symbol (u or w)");

  for (const Symbol &s : pr.symbols) pr.top = std::max(pr.top, s.bound);
  // Points 0..top and one residue beyond them for the self-check.
  if (o.p < static_cast<u64>(pr.top) + 2)
    return Result::fail("the prime " + std::to_string(o.p) + " is too small: degree bound " +
                        std::to_string(pr.top) + " needs " + std::to_string(pr.top + 2) +
                        " distinct residues (the points and one off-grid point)");
  return {std::move(pr), {}};
}

}  // namespace moddet_cli
