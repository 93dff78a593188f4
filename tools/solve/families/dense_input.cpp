#include "solve/families/dense_input.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "solve/base/decimal.hpp"
#include "solve/base/interrupt.hpp"
#include "solve/base/limits.hpp"
#include "solve/families/problem.hpp"

namespace moddet::solve {

std::string quote_text(std::string_view text) { return quote_token(text); }

namespace {

enum class Tok {
  End,
  Newline,
  Number,
  Name,
  Decimal,  // 1.5, .5: not an integer
  Glued,    // 2x: a number run into a name
  Plus,
  Minus,
  Star,
  Slash,
  Power,  // ^ or **
  Open,
  Close,
  OpenBracket,
  CloseBracket,
  OpenBrace,
  CloseBrace,
  Comma,
  Semicolon,
  Other,
};

struct Token {
  Tok kind = Tok::End;
  std::string_view text;
  bool blank_before = false;  // whitespace between this token and the previous one
  bool blank_after = false;   // for + and -: whitespace (or the end) right after
};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_name_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool is_name_char(char c) { return is_name_start(c) || is_digit(c); }

// Thrown inside this file only; parse_dense turns it into a Result.
struct Refusal {
  std::string message;
};

// p / d with d > 0 in lowest terms: an entry with rational constants. d = 1
// for integer expressions, which then cost what they did before.
struct Ratio {
  Poly p;
  mpz_class d = 1;  // 0 for 1 in the entries read_entry returns
};

mpz_class content(const Poly &p) {
  mpz_class g = 0;
  for (const Term &t : p.terms()) {
    mpz_gcd(g.get_mpz_t(), g.get_mpz_t(), t.c.get_mpz_t());
    if (g == 1) break;
  }
  return g;
}

// p * c, or p / c when exact; c != 0.
Poly times(const Poly &p, const mpz_class &c) {
  if (c == 1) return p;
  std::vector<Term> t = p.terms();
  for (Term &x : t) x.c *= c;
  return Poly::from_terms(std::move(t));
}
Poly exact_over(const Poly &p, const mpz_class &c) {
  std::vector<Term> t = p.terms();
  for (Term &x : t) mpz_divexact(x.c.get_mpz_t(), x.c.get_mpz_t(), c.get_mpz_t());
  return Poly::from_terms(std::move(t));
}

Ratio reduced(Poly p, mpz_class d) {
  if (d == 1) return {std::move(p), std::move(d)};
  if (p.is_zero()) return {};
  mpz_class g;
  const mpz_class c = content(p);
  mpz_gcd(g.get_mpz_t(), c.get_mpz_t(), d.get_mpz_t());
  if (g == 1) return {std::move(p), std::move(d)};
  return {exact_over(p, g), d / g};
}

Ratio sum(const Ratio &a, const Ratio &b, bool minus) {
  if (a.d == 1 && b.d == 1) return {minus ? a.p - b.p : a.p + b.p};
  mpz_class l;
  mpz_lcm(l.get_mpz_t(), a.d.get_mpz_t(), b.d.get_mpz_t());
  const Poly x = times(a.p, l / a.d), y = times(b.p, l / b.d);
  return reduced(minus ? x - y : x + y, std::move(l));
}

std::string count(std::size_t n, const char *one, const char *many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

class Reader {
 public:
  Reader(std::string_view text, const ExpansionBudget &budget) : text_(text), budget_(budget) {}

  DenseMatrix read();
  // The entries of one list (a structured matrix's generator), or of one
  // token; the names stay for the next list.
  void read_list(std::string_view text, const std::string &noun, std::size_t max, bool one_entry,
                 std::vector<Ratio> &entries, std::vector<std::string> &texts);
  // The names in byte order, the polynomials renumbered to them.
  std::vector<std::string> sort_names(const std::vector<Poly *> &polys) const;

 private:
  // Rows end at line breaks (rows form) or are bracketed; line breaks are
  // plain whitespace except in the rows form.
  enum class Form { Rows, Gp, Nested };

  void advance();
  [[noreturn]] void fail(const std::string &what) const;
  [[noreturn]] void fail_entry(const std::string &what) const;
  std::string where() const;

  std::vector<Ratio> read_row_items(Tok close);
  std::vector<std::vector<Ratio>> read_rows();
  Ratio read_entry();
  Ratio expr();
  Ratio term();
  Ratio signed_power();
  Ratio power();
  Ratio primary();
  bool ends_entry() const;
  void check_after_entry() const;
  void charge(std::uint64_t words, std::uint64_t work = 0);
  Poly multiply(const Poly &a, const Poly &b);
  Ratio multiply(const Ratio &a, const Ratio &b);
  void check_bits(const mpz_class &b, std::uint64_t n) const;
  Poly name(std::string_view n);

  std::string_view text_;
  std::size_t at_ = 0;
  std::size_t last_end_ = 0;  // where the token before tok_ ends
  std::string noun_;          // the list being read, for messages; empty in a matrix
  Token tok_;
  Form form_ = Form::Rows;
  int depth_ = 0;          // parentheses and exponents open in the entry
  int row_ = 0, col_ = 0;  // the entry being read, from 1
  std::vector<std::string> names_;
  ExpansionBudget budget_;
  std::uint64_t kept_ = 0;     // words of the entries read so far
  std::uint64_t work_ = 0;     // their work
};

void Reader::advance() {
  last_end_ = at_;
  tok_ = Token{};
  for (; at_ < text_.size(); ++at_) {
    const char c = text_[at_];
    if (is_blank(c) || (c == '\n' && form_ != Form::Rows))
      tok_.blank_before = true;
    else
      break;
  }
  const std::size_t start = at_;
  if (at_ == text_.size()) {
    tok_.kind = Tok::End;
    return;
  }
  const char c = text_[at_++];
  auto single = [&](Tok k) { tok_.kind = k; };
  switch (c) {
    case '\n': single(Tok::Newline); break;
    case '+': single(Tok::Plus); break;
    case '-': single(Tok::Minus); break;
    case '^': single(Tok::Power); break;
    case '/': single(Tok::Slash); break;
    case '*':
      if (at_ < text_.size() && text_[at_] == '*') {
        ++at_;
        single(Tok::Power);
      } else {
        single(Tok::Star);
      }
      break;
    case '(': single(Tok::Open); break;
    case ')': single(Tok::Close); break;
    case '[': single(Tok::OpenBracket); break;
    case ']': single(Tok::CloseBracket); break;
    case '{': single(Tok::OpenBrace); break;
    case '}': single(Tok::CloseBrace); break;
    case ',': single(Tok::Comma); break;
    case ';': single(Tok::Semicolon); break;
    default:
      if (is_digit(c) || (c == '.' && at_ < text_.size() && is_digit(text_[at_]))) {
        tok_.kind = c == '.' ? Tok::Decimal : Tok::Number;
        while (at_ < text_.size() && (is_name_char(text_[at_]) || text_[at_] == '.')) {
          if (text_[at_] == '.' || text_[at_] == 'e' || text_[at_] == 'E')
            tok_.kind = Tok::Decimal;
          else if (!is_digit(text_[at_]) && tok_.kind == Tok::Number)
            tok_.kind = Tok::Glued;
          ++at_;
        }
      } else if (is_name_start(c)) {
        tok_.kind = Tok::Name;
        while (at_ < text_.size() && is_name_char(text_[at_])) ++at_;
      } else {
        tok_.kind = Tok::Other;
        // A multi-byte character is shown whole.
        while (at_ < text_.size() && (static_cast<unsigned char>(text_[at_]) & 0xc0) == 0x80) ++at_;
      }
  }
  tok_.text = text_.substr(start, at_ - start);
  if (tok_.kind == Tok::Plus || tok_.kind == Tok::Minus)
    tok_.blank_after = at_ == text_.size() || is_blank(text_[at_]) || text_[at_] == '\n';
}

void Reader::fail(const std::string &what) const { throw Refusal{what}; }

std::string Reader::where() const {
  if (!noun_.empty()) return "entry " + std::to_string(col_) + " of " + noun_ + ": ";
  return "row " + std::to_string(row_) + ", column " + std::to_string(col_) + ": ";
}

void Reader::fail_entry(const std::string &what) const { fail(where() + what); }

// A blank run separates entries unless an operator joins its sides: before a
// binary operator (* and ^ always; + and - when blank on both sides) the
// entry goes on. Inside parentheses nothing separates.
bool Reader::ends_entry() const {
  switch (tok_.kind) {
    case Tok::Star:
    case Tok::Power: return false;
    case Tok::Plus:
    case Tok::Minus: return depth_ == 0 && tok_.blank_before && !tok_.blank_after;
    default: return true;
  }
}

void Reader::charge(std::uint64_t words, std::uint64_t work) {
  // Words: what the entries read so far keep, plus this product (the
  // factors it replaces are freed); work: every product so far.
  if (words > budget_.words || kept_ > budget_.words - words)
    fail_entry("expanding the entries would take more than " + std::to_string(budget_.words >> 17) +
               " MiB (the limit of what is read)");
  if (work > budget_.work || work_ > budget_.work - work)
    fail_entry("expanding the entries would take too long (the products' work passes 2^" +
               std::to_string(63 - __builtin_clzll(budget_.work | 1)) + ")");
  work_ += work;
}

Poly Reader::multiply(const Poly &a, const Poly &b) {
  for (int v = 0; v < std::max(a.variables(), b.variables()); ++v)
    if (a.degree(v) + b.degree(v) > kMaxEntryDegree)
      fail_entry("the degree in " + quote_text(names_[v]) + " passes " + std::to_string(kMaxEntryDegree));
  charge(product_words_bound(a, b), product_work_bound(a, b));
  return a * b;
}

Poly Reader::name(std::string_view n) {
  for (std::size_t k = 0; k < names_.size(); ++k)
    if (names_[k] == n) return Poly::variable(static_cast<int>(k));
  if (names_.size() == kMaxVariables)
    fail_entry("more than " + std::to_string(kMaxVariables) + " variables (" + quote_text(n) + " is one too many)");
  names_.emplace_back(n);
  return Poly::variable(static_cast<int>(names_.size() - 1));
}

Ratio Reader::multiply(const Ratio &a, const Ratio &b) {
  Poly p = multiply(a.p, b.p);
  if (a.d == 1 && b.d == 1) return {std::move(p)};
  return reduced(std::move(p), a.d * b.d);
}

// b^n stays within the bound's bits (b != 0).
void Reader::check_bits(const mpz_class &b, std::uint64_t n) const {
  if (abs(b) > 1 && n > kMaxBoundBits / (mpz_sizeinbase(b.get_mpz_t(), 2) - 1)) fail_entry(kBoundTooLarge);
}

Ratio Reader::primary() {
  const Token t = tok_;
  switch (t.kind) {
    case Tok::Number: {
      advance();
      mpz_class v;
      if (!decimal_value(t.text, v)) fail("interrupted");  // the caller sees the signal
      return {Poly(std::move(v))};
    }
    case Tok::Name: advance(); return {name(t.text)};
    case Tok::Open: {
      if (++depth_ > kMaxNesting)
        fail_entry("parentheses and exponents nest deeper than " + std::to_string(kMaxNesting));
      advance();
      Ratio p = expr();
      if (tok_.kind != Tok::Close) {
        if (tok_.kind == Tok::End || tok_.kind == Tok::Newline || tok_.kind == Tok::Comma ||
            tok_.kind == Tok::Semicolon || tok_.kind == Tok::CloseBracket || tok_.kind == Tok::CloseBrace)
          fail_entry("unbalanced parentheses: '(' without ')'");
        check_after_entry();
        fail_entry("unexpected " + quote_text(tok_.text) + " inside parentheses");
      }
      --depth_;
      advance();
      return p;
    }
    case Tok::Decimal: fail_entry("a non-integer coefficient " + quote_text(t.text));
    case Tok::Glued: fail_entry(quote_text(t.text) + ": a product needs '*' between a number and a name");
    case Tok::Close: fail_entry("unbalanced parentheses: ')' without '('");
    case Tok::End:
    case Tok::Newline:
    case Tok::Comma:
    case Tok::Semicolon:
    case Tok::CloseBracket:
    case Tok::CloseBrace: fail_entry("a number, a variable or '(' is missing");
    default: fail_entry("unexpected " + quote_text(t.text));
  }
}

Ratio Reader::power() {
  Ratio base = primary();
  if (tok_.kind != Tok::Power) return base;
  if (++depth_ > kMaxNesting)
    fail_entry("parentheses and exponents nest deeper than " + std::to_string(kMaxNesting));
  advance();
  // Right-associative: x^2^3 = x^8. Inside an exponent nothing separates.
  const Ratio e = signed_power();
  --depth_;
  const mpz_class *c = e.p.constant();
  if (c == nullptr) fail_entry("an exponent must be a non-negative integer, not a polynomial");
  if (e.d != 1) fail_entry("an exponent must be a non-negative integer, not a fraction");
  if (*c < 0) fail_entry("a negative exponent" + (*c >= -1000000 ? " " + c->get_str() : std::string()));
  if (*c > kMaxExponent) fail_entry("an exponent above 2^31");
  const std::uint64_t n = c->get_ui();
  for (int v = 0; v < base.p.variables(); ++v)
    if (base.p.degree(v) > 0 && n * static_cast<std::uint64_t>(base.p.degree(v)) > kMaxEntryDegree)
      fail_entry("the degree in " + quote_text(names_[v]) + " passes " + std::to_string(kMaxEntryDegree));
  // The denominator's power, d^n with d's bits bounded as a constant's.
  mpz_class d = 1;
  if (base.d != 1) {
    check_bits(base.d, n);
    const std::uint64_t w = power_words_bound(Poly(base.d), n);
    charge(w, w);
    mpz_pow_ui(d.get_mpz_t(), base.d.get_mpz_t(), n);
  }
  if (const mpz_class *b = base.p.constant()) {
    check_bits(*b, n);
    const std::uint64_t w = power_words_bound(base.p, n);
    charge(w, w);
    return {pow(base.p, n), std::move(d)};  // coprime powers of coprime numbers
  }
  // Squarings and products, each within the budget; refused at once when
  // the result cannot fit.
  if (power_words_bound(base.p, n) > budget_.words - kept_) charge(power_words_bound(base.p, n));
  Poly result(mpz_class(1)), p = base.p;
  for (std::uint64_t k = n; k != 0; k >>= 1) {
    if (k & 1) result = multiply(result, p);
    if (k > 1) p = multiply(p, p);
  }
  // The content of p^n is content(p)^n, coprime to d^n.
  return {std::move(result), std::move(d)};
}

Ratio Reader::signed_power() {
  bool negative = false;
  while (tok_.kind == Tok::Plus || tok_.kind == Tok::Minus) {
    negative ^= tok_.kind == Tok::Minus;
    advance();
  }
  Ratio p = power();
  if (negative) p.p = -p.p;
  return p;
}

// Products and quotients, left to right; a quotient's divisor is a non-zero
// constant (an integer or a fraction).
Ratio Reader::term() {
  Ratio p = signed_power();
  while (tok_.kind == Tok::Star || tok_.kind == Tok::Slash) {
    const bool divide = tok_.kind == Tok::Slash;
    advance();
    Ratio q = signed_power();
    if (divide) {
      const mpz_class *c = q.p.constant();
      if (c == nullptr) fail_entry("'/' divides by a constant, not by a polynomial");
      if (*c == 0) fail_entry("division by zero");
      // 1 / (c / d) = d / c, with the sign on top.
      q = *c < 0 ? Ratio{Poly(mpz_class(-q.d)), -*c} : Ratio{Poly(q.d), *c};
    }
    p = multiply(p, q);
  }
  return p;
}

Ratio Reader::expr() {
  Ratio p = term();
  while ((tok_.kind == Tok::Plus || tok_.kind == Tok::Minus) && !ends_entry()) {
    const bool minus = tok_.kind == Tok::Minus;
    advance();
    Ratio q = term();
    p = sum(p, q, minus);
  }
  return p;
}

// After an entry: a separator, the end of its row, or (after a blank) the
// next entry.
void Reader::check_after_entry() const {
  switch (tok_.kind) {
    case Tok::Number:
    case Tok::Name:
    case Tok::Open:
    case Tok::Decimal:
    case Tok::Glued:
      if (!tok_.blank_before) fail_entry("unexpected " + quote_text(tok_.text) + " (a product needs '*')");
      return;
    case Tok::Close: fail_entry("unbalanced parentheses: ')' without '('");
    case Tok::Other: fail_entry("unexpected " + quote_text(tok_.text));
    default: return;
  }
}

Ratio Reader::read_entry() {
  if (interrupt_signal() != 0) fail("interrupted");  // the caller sees the signal
  depth_ = 0;
  Ratio p = expr();
  check_after_entry();
  kept_ += p.p.words() + (p.d == 1 ? 0 : mpz_size(p.d.get_mpz_t()));
  // A stored entry's d of 1 is kept as 0, which holds no limb: a matrix of
  // integers costs no more than before fractions were read.
  if (p.d == 1) p.d = mpz_class();
  return p;
}

// The entries of one row up to `close` (End for a line of the rows form,
// Newline then too): entries separated by a comma or a separating blank.
std::vector<Ratio> Reader::read_row_items(Tok close) {
  std::vector<Ratio> items;
  auto row_ends = [&] {
    return tok_.kind == close || tok_.kind == Tok::End || tok_.kind == Tok::Newline ||
           tok_.kind == Tok::Semicolon || tok_.kind == Tok::CloseBracket || tok_.kind == Tok::CloseBrace;
  };
  for (;;) {
    col_ = static_cast<int>(items.size()) + 1;
    if (col_ > kMaxDenseOrder)
      fail("row " + std::to_string(row_) + " has more than " + std::to_string(kMaxDenseOrder) + " entries");
    if (tok_.kind == Tok::Comma || row_ends()) fail(where() + "the entry is empty");
    items.push_back(read_entry());
    if (row_ends()) return items;
    if (tok_.kind == Tok::Comma) advance();
  }
}

std::vector<std::vector<Ratio>> Reader::read_rows() {
  std::vector<std::vector<Ratio>> rows;
  auto next_row = [&] {
    row_ = static_cast<int>(rows.size()) + 1;
    col_ = 0;
    if (row_ > kMaxDenseOrder) fail("the matrix has more than " + std::to_string(kMaxDenseOrder) + " rows");
  };
  if (form_ == Form::Rows) {
    for (;;) {
      while (tok_.kind == Tok::Newline || tok_.kind == Tok::Semicolon) advance();
      if (tok_.kind == Tok::End) return rows;
      next_row();
      rows.push_back(read_row_items(Tok::Newline));
      if (tok_.kind == Tok::CloseBracket || tok_.kind == Tok::CloseBrace)
        fail("row " + std::to_string(row_) + ": unexpected " + quote_text(tok_.text) +
             " (a matrix in brackets starts with one)");
    }
  }
  if (form_ == Form::Gp) {
    // After the opening '['.
    for (;;) {
      next_row();
      rows.push_back(read_row_items(Tok::CloseBracket));
      if (tok_.kind == Tok::Semicolon) {
        advance();
        continue;
      }
      if (tok_.kind == Tok::CloseBracket) return rows;
      fail("row " + std::to_string(row_) + ": '[' without ']'" +
           (tok_.kind == Tok::End ? "" : ", " + quote_text(tok_.text) + " found"));
    }
  }
  // Nested: after the outer opening bracket, rows in the same brackets.
  const Tok open = tok_.kind == Tok::OpenBrace ? Tok::OpenBrace : Tok::OpenBracket;
  const Tok close = open == Tok::OpenBrace ? Tok::CloseBrace : Tok::CloseBracket;
  const std::string o = open == Tok::OpenBrace ? "'{'" : "'['", c = open == Tok::OpenBrace ? "'}'" : "']'";
  for (;;) {
    next_row();
    if (tok_.kind != open)
      fail("row " + std::to_string(row_) + ": " + o + " expected" +
           (tok_.kind == Tok::End ? " before the end" : ", " + quote_text(tok_.text) + " found"));
    advance();
    if (tok_.kind == close) {
      advance();
      fail(row_ == 1 && tok_.kind == close ? std::string("the matrix is empty")
                                           : "row " + std::to_string(row_) + " is empty");
    }
    rows.push_back(read_row_items(close));
    if (tok_.kind != close)
      fail("row " + std::to_string(row_) + ": " + o + " without " + c +
           (tok_.kind == Tok::End ? "" : ", " + quote_text(tok_.text) + " found"));
    advance();
    if (tok_.kind == Tok::Comma) advance();
    if (tok_.kind == close) return rows;
    if (tok_.kind == Tok::End) fail("the matrix's " + o + " without " + c);
  }
}

DenseMatrix Reader::read() {
  advance();
  bool wrapped = false;
  if (tok_.kind == Tok::Name && tok_.text == "Matrix") {
    const std::size_t keep = at_;
    const Token name_tok = tok_;
    advance();
    if (tok_.kind == Tok::Open) {
      wrapped = true;
      form_ = Form::Nested;
      advance();
      if (tok_.kind != Tok::OpenBracket) fail("Matrix( must hold a list of rows [[...], ...]");
    } else {
      at_ = keep;
      tok_ = name_tok;
    }
  }
  std::vector<std::vector<Ratio>> rows;
  if (tok_.kind == Tok::OpenBracket || tok_.kind == Tok::OpenBrace) {
    // One token of lookahead decides between [a, b; c, d] and [[a, b], [c, d]].
    const Tok outer = tok_.kind;
    form_ = Form::Nested;  // line breaks are whitespace from here on
    advance();
    if (outer == Tok::OpenBracket && tok_.kind != Tok::OpenBracket) {
      if (wrapped) fail("Matrix( must hold a list of rows [[...], ...]");
      form_ = Form::Gp;
    } else if (outer == Tok::OpenBrace && tok_.kind != Tok::OpenBrace) {
      fail("a matrix in braces holds rows in braces: {{a, b}, {c, d}}");
    }
    if (form_ == Form::Gp && tok_.kind == Tok::CloseBracket) fail("the matrix is empty");
    rows = read_rows();
    advance();
    if (wrapped) {
      if (tok_.kind != Tok::Close) fail("Matrix( without ')'");
      advance();
    }
    if (tok_.kind != Tok::End)
      fail("unexpected " + quote_text(tok_.text) + " after the matrix (unbalanced brackets?)");
  } else {
    rows = read_rows();
  }
  if (rows.empty()) fail("the matrix is empty");
  const std::size_t n = rows.size();
  for (std::size_t r = 0; r < n; ++r)
    if (rows[r].size() != rows[0].size())
      fail("row " + std::to_string(r + 1) + " has " + count(rows[r].size(), "entry", "entries") +
           ", row 1 has " + std::to_string(rows[0].size()));
  if (rows[0].size() != n)
    fail("the matrix has " + count(n, "row", "rows") + " of " + count(rows[0].size(), "entry", "entries") +
         ": it must be square");

  DenseMatrix m;
  m.order = static_cast<int>(n);
  m.entries.reserve(n * n);
  // Each row times the lcm of its denominators: entries with integer
  // coefficients, and the scales to divide the determinant by.
  std::vector<mpz_class> scales(n, 1);
  bool scaled = false;
  for (std::size_t r = 0; r < n; ++r) {
    for (const Ratio &x : rows[r])
      if (x.d > 1) mpz_lcm(scales[r].get_mpz_t(), scales[r].get_mpz_t(), x.d.get_mpz_t());
    if (scales[r] == 1) continue;
    scaled = true;
    for (Ratio &x : rows[r]) x.p = times(x.p, x.d > 1 ? scales[r] / x.d : scales[r]);
  }
  if (scaled) m.scales = std::move(scales);
  for (auto &row : rows) {
    for (Ratio &x : row) m.entries.push_back(std::move(x.p));
    std::vector<Ratio>().swap(row);  // the entries so far and the rows left, not both whole
  }
  std::vector<Poly *> all;
  for (Poly &p : m.entries) all.push_back(&p);
  m.variables = sort_names(all);
  return m;
}

// Only the variables that the expanded entries hold (x - x holds none), in
// byte order, so that the result does not depend on where a name first
// appears.
std::vector<std::string> Reader::sort_names(const std::vector<Poly *> &polys) const {
  std::vector<bool> held(names_.size(), false);
  for (const Poly *p : polys)
    for (const Term &t : p->terms())
      for (std::size_t v = 0; v < t.e.size(); ++v) held[v] = held[v] || t.e[v] != 0;
  std::vector<std::string> kept;
  for (std::size_t v = 0; v < names_.size(); ++v)
    if (held[v]) kept.push_back(names_[v]);
  std::sort(kept.begin(), kept.end());
  // to[v]: the new number of variable v (0 for one that no term holds).
  std::vector<int> to(names_.size(), 0);
  bool moved = false;
  for (std::size_t v = 0; v < names_.size(); ++v) {
    if (!held[v]) continue;
    to[v] = static_cast<int>(std::lower_bound(kept.begin(), kept.end(), names_[v]) - kept.begin());
    moved |= to[v] != static_cast<int>(v);
  }
  if (moved)
    for (Poly *p : polys) *p = p->renamed(to);
  return kept;
}

void Reader::read_list(std::string_view text, const std::string &noun, std::size_t max, bool one_entry,
                       std::vector<Ratio> &entries, std::vector<std::string> &texts) {
  text_ = text;
  at_ = 0;
  form_ = Form::Gp;  // line breaks are blanks
  noun_ = noun;
  row_ = 1;
  col_ = static_cast<int>(entries.size()) + 1;
  advance();
  if (tok_.kind == Tok::End && !one_entry) fail(noun + " is empty");
  for (;;) {
    col_ = static_cast<int>(entries.size()) + 1;
    if (entries.size() == max) fail(noun + " has more than " + std::to_string(max) + " entries");
    if (tok_.kind == Tok::Comma || tok_.kind == Tok::End) fail(where() + "the entry is empty");
    const std::size_t start = static_cast<std::size_t>(tok_.text.data() - text_.data());
    entries.push_back(read_entry());
    texts.emplace_back(text_.substr(start, last_end_ - start));
    if (tok_.kind == Tok::End) return;
    if (one_entry) fail(where() + quote_text(text) + " is not one entry");
    if (tok_.kind == Tok::Comma) {
      advance();
    } else if (tok_.kind == Tok::Semicolon || tok_.kind == Tok::OpenBracket || tok_.kind == Tok::CloseBracket ||
               tok_.kind == Tok::OpenBrace || tok_.kind == Tok::CloseBrace) {
      fail(where() + "unexpected " + quote_text(tok_.text));
    }
  }
}

}  // namespace

Result<DenseMatrix> parse_dense(std::string_view text, const ExpansionBudget &budget) {
  try {
    return Reader(text, budget).read();
  } catch (const Refusal &r) {
    return Result<DenseMatrix>::fail(r.message);
  }
}

namespace {

// Each list's text as a list (string_view), or each of its tokens as one
// entry (a vector of tokens).
template <class Texts>
Result<EntryLists> read_lists(std::span<const Texts> lists, std::span<const std::string> nouns, std::size_t max) {
  try {
    Reader r({}, ExpansionBudget{});
    EntryLists out;
    std::vector<std::vector<Ratio>> read(lists.size());
    out.texts.resize(lists.size());
    for (std::size_t l = 0; l < lists.size(); ++l) {
      if constexpr (std::is_same_v<Texts, std::string_view>) {
        r.read_list(lists[l], nouns[l], max, false, read[l], out.texts[l]);
      } else {
        if (lists[l].empty()) throw Refusal{nouns[l] + " is empty"};
        for (const std::string &tok : lists[l]) r.read_list(tok, nouns[l], max, true, read[l], out.texts[l]);
      }
    }
    // Every entry times the lcm of all denominators: the structure stays.
    for (const std::vector<Ratio> &list : read)
      for (const Ratio &x : list)
        if (x.d > 1) mpz_lcm(out.scale.get_mpz_t(), out.scale.get_mpz_t(), x.d.get_mpz_t());
    out.entries.resize(lists.size());
    for (std::size_t l = 0; l < read.size(); ++l)
      for (Ratio &x : read[l])
        out.entries[l].push_back(out.scale == 1 ? std::move(x.p) : times(x.p, x.d > 1 ? out.scale / x.d : out.scale));
    std::vector<Poly *> all;
    for (std::vector<Poly> &list : out.entries)
      for (Poly &p : list) all.push_back(&p);
    out.variables = r.sort_names(all);
    return out;
  } catch (const Refusal &r) {
    return Result<EntryLists>::fail(r.message);
  }
}

}  // namespace

Result<EntryLists> parse_entry_lists(std::span<const std::string_view> texts, std::span<const std::string> nouns,
                                     std::size_t max) {
  return read_lists(texts, nouns, max);
}

Result<EntryLists> entry_lists_of(std::span<const std::vector<std::string>> tokens,
                                  std::span<const std::string> nouns, std::size_t max) {
  return read_lists(tokens, nouns, max);
}

}  // namespace moddet::solve
