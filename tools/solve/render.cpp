/*
 * Turns a solution into the string the program prints. render takes a copy of the coefficients,
 * shifts residues to the symmetric range when asked, pairs the non-zero ones with their exponents
 * in sorted order, and passes that list to one of three writers. Text and expression output share
 * polynomial; JSON writes its terms itself. The term list points into the coefficient copy, so
 * that copy has to stay alive and unchanged until the string is built.
 */
#include "render.hpp"

#include <algorithm>

#include "moddet.h"

namespace moddet::solve {

namespace {

// Borrows its coefficient, so a Term is valid only as long as the vector given to terms_of. Loops
// over pr.symbols index e, so a problem here has at most two symbols.
struct Term {
  int e[2];            // exponents of symbols[0], symbols[1]
  const mpz_class *c;  // non-zero
};

// Non-zero terms by total degree, then by the first exponent, both descending.
std::vector<Term> terms_of(const Plan &plan, const std::vector<mpz_class> &coefficients) {
  std::vector<Term> terms;
  // Entry k of plan.evals holds the exponents of coefficient k, so coefficients needs at least as
  // many entries as evals.
  for (std::size_t k = 0; k < plan.evals.size(); ++k)
    if (coefficients[k] != 0) terms.push_back({{plan.evals[k].i, plan.evals[k].j}, &coefficients[k]});
  // Exponents (1,2), (2,0), (2,1) come out as (2,1), (1,2), (2,0): degree 3 first, the larger
  // first exponent ahead. polynomial relies on equal degrees being adjacent.
  std::sort(terms.begin(), terms.end(), [](const Term &a, const Term &b) {
    const int da = a.e[0] + a.e[1], db = b.e[0] + b.e[1];
    return da != db ? da > db : a.e[0] > b.e[0];
  });
  return terms;
}

// The coefficients as printed: lifted integers, or residues (symmetric with --signed).
std::vector<mpz_class> shown(const Settings &s, const Solution &sol, const RenderOptions &o) {
  std::vector<mpz_class> c = sol.result.coefficients;
  if (s.prime && o.signed_residues) {
    const mpz_class p = mpz_class(std::to_string(*s.prime));
    // The division truncates: for p = 7 half is 3, so residue 3 stays and 4 becomes -3.
    const mpz_class half = p / 2;
    for (mpz_class &x : c)
      if (x > half) x -= p;
  }
  return c;
}

// "12*u^8*w" for the magnitude of t; "1" alone for a constant of magnitude one.
std::string monomial(const Problem &pr, const Term &t, bool with_magnitude) {
  std::string s;
  const mpz_class mag = abs(*t.c);
  const bool constant = t.e[0] == 0 && t.e[1] == 0;
  // The sign is left to the caller. A magnitude of one is dropped before a symbol, so -u yields
  // "u", but a constant keeps it, as it would otherwise print as nothing.
  if (with_magnitude && (mag != 1 || constant)) s = mag.get_str();
  for (std::size_t k = 0; k < pr.symbols.size(); ++k) {
    if (t.e[k] == 0) continue;
    if (!s.empty()) s += '*';
    s += pr.symbols[k].name;
    if (t.e[k] > 1) s += '^' + std::to_string(t.e[k]);
  }
  return s;
}

// The polynomial with signs; a line break before each new total degree when
// broken (text), one line otherwise (expr).
std::string polynomial(const Problem &pr, const std::vector<Term> &terms, bool broken) {
  // Zero coefficients were filtered out, so the zero polynomial arrives as an empty list.
  if (terms.empty()) return "0";
  std::string s;
  for (std::size_t k = 0; k < terms.size(); ++k) {
    const Term &t = terms[k];
    const bool negative = *t.c < 0;
    if (k == 0) {
      if (negative) s += '-';
    } else {
      // Comparing with the previous term alone is enough because the terms are sorted by degree.
      const bool new_degree = t.e[0] + t.e[1] != terms[k - 1].e[0] + terms[k - 1].e[1];
      s += broken && new_degree ? "\n    " : " ";
      s += negative ? "- " : "+ ";
    }
    s += monomial(pr, t, true);
  }
  return s;
}

std::string u64s(u64 v) { return std::to_string(v); }

std::string json_string(std::string_view v) {
  std::string s = "\"";
  for (char c : v) {
    if (c == '"' || c == '\\') {
      s += '\\';
      s += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      constexpr char kHex[] = "0123456789abcdef";
      s += "\\u00";
      s += kHex[(c >> 4) & 15];
      s += kHex[c & 15];
    } else {
      s += c;
    }
  }
  return s + "\"";
}

// mpz_sizeinbase returns 1 for zero, hence the separate case. A bound of 5 gives 3, as 5 < 2^3.
std::size_t bound_bits(const mpz_class &b) { return b == 0 ? 0 : mpz_sizeinbase(b.get_mpz_t(), 2); }

// Counts the primes used, not those planned; the cast makes the product 64-bit.
i64 evaluations(const Solution &sol) {
  return static_cast<i64>(sol.plan.evals.size()) * sol.result.primes_used;
}

// Gives " at u = 3, w = 5", or nothing without symbols, so the caller can append it directly to a
// label.
std::string point_text(const Problem &pr, const Certificate &c) {
  std::string s;
  for (std::size_t k = 0; k < pr.symbols.size(); ++k)
    s += (k ? ", " : " at ") + std::string(1, pr.symbols[k].name) + " = " + u64s(c.point[k]);
  return s;
}

std::string render_text(const Problem &pr, const Settings &s, const Solution &sol,
                        const std::vector<Term> &terms) {
  std::string out;
  const Reconstruction &r = sol.result;
  if (s.prime) {
    out += "modulus: p = " + u64s(*s.prime) + "\n";
  } else {
    // With early set this reads, for example, "integers: 3 of at most 9 primes below 2^63,
    // coefficient bound below 2^500, early stop (probabilistic)".
    out +=
        "integers: " + std::to_string(r.primes_used) + " of " + (s.early ? "at most " : "") +
        std::to_string(sol.plan.primes.size()) + " primes below 2^63, coefficient bound below 2^" +
        std::to_string(bound_bits(sol.plan.bound)) +
        (s.early ? r.stopped_early ? ", early stop (probabilistic)" : ", early mode reached the proven count"
                 : ", proven") +
        "\n";
  }
  std::string gen;
  for (std::size_t k = 0; k < pr.t.size(); ++k) gen += (k ? ", " : "") + pr.t[k].text;
  out += "matrix: symmetric Toeplitz of order " + std::to_string(pr.order()) + ", generator (" + gen + ")\n";
  std::string syms;
  for (const Symbol &sym : pr.symbols)
    syms += (syms.empty() ? "" : ", ") + std::string(1, sym.name) + " at position " +
            std::to_string(sym.position) + " (degree bound " + std::to_string(sym.bound) + ")";
  out += "symbols: " + (syms.empty() ? std::string("none") : syms) + "\n";
  out += "det = " + polynomial(pr, terms, true);
  if (s.prime) out += "   (mod " + u64s(*s.prime) + ")";
  out += "\n";
  const Certificate &c = sol.certificate;
  const char *what = pr.symbols.empty() ? "result " : "polynomial ";
  out += s.prime ? "self-check" + point_text(pr, c)
                 : "certificate" + point_text(pr, c) + " modulo " + u64s(c.prime);
  out += std::string(": ") + what + u64s(c.poly_value) + ", determinant " + u64s(c.det_value) + ": " +
         (c.agree() ? "agree" : "DISAGREE") + "\n";
  return out;
}

// Coefficients, primes and residues are written as strings, since many JSON readers hold numbers
// as doubles and lose digits beyond 2^53. Orders, exponents and counts stay numbers.
std::string render_json(const Problem &pr, const Settings &s, const Solution &sol,
                        const std::vector<Term> &terms) {
  std::string j = "{\"version\":" + json_string(MODDET_VERSION_STRING);
  j += ",\"mode\":";
  j += s.prime ? "\"modular\",\"modulus\":" + json_string(u64s(*s.prime)) : std::string("\"integers\"");
  j += ",\"order\":" + std::to_string(pr.order()) + ",\"generator\":[";
  for (std::size_t k = 0; k < pr.t.size(); ++k) {
    if (k) j += ',';
    j += json_string(pr.t[k].text);
  }
  j += "],\"symbols\":[";
  for (std::size_t k = 0; k < pr.symbols.size(); ++k)
    j += std::string(k ? "," : "") + "{\"name\":" + json_string(std::string(1, pr.symbols[k].name)) +
         ",\"position\":" + std::to_string(pr.symbols[k].position) +
         ",\"degree_bound\":" + std::to_string(pr.symbols[k].bound) + "}";
  j += "],\"total_degree_bound\":" + std::to_string(pr.total_bound) + ",\"terms\":[";
  for (std::size_t k = 0; k < terms.size(); ++k) {
    // Each symbol's name is a key beside the coefficient, as in {"coefficient":"12","u":8,"w":1};
    // exponents of zero are written too.
    j += std::string(k ? "," : "") + "{\"coefficient\":" + json_string(terms[k].c->get_str());
    for (std::size_t v = 0; v < pr.symbols.size(); ++v)
      j += ',' + json_string(std::string(1, pr.symbols[v].name)) + ":" + std::to_string(terms[k].e[v]);
    j += "}";
  }
  j += "],\"evaluations\":" + std::to_string(evaluations(sol));
  j += ",\"primes\":[";
  for (int k = 0; k < sol.result.primes_used; ++k) {
    if (k) j += ',';
    j += json_string(u64s(sol.plan.primes[k]));
  }
  j += "],\"primes_planned\":" + std::to_string(sol.plan.primes.size());
  j += ",\"bound_bits\":" + std::to_string(bound_bits(sol.plan.bound));
  j += ",\"stopping_rule\":";
  // The modular case is tested first, so the early setting has no effect on the rule reported
  // there.
  j += s.prime ? "\"one prime\"" : s.early ? "\"early\"" : "\"proven\"";
  j += ",\"stopped_early\":";
  j += sol.result.stopped_early ? "true" : "false";
  const Certificate &c = sol.certificate;
  j += ",\"certificate\":{\"prime\":" + json_string(u64s(c.prime)) + ",\"point\":{";
  for (std::size_t v = 0; v < pr.symbols.size(); ++v) {
    if (v) j += ',';
    j += json_string(std::string(1, pr.symbols[v].name)) + ":" + json_string(u64s(c.point[v]));
  }
  j += "},\"polynomial\":" + json_string(u64s(c.poly_value)) +
       ",\"determinant\":" + json_string(u64s(c.det_value)) + ",\"agree\":" + (c.agree() ? "true" : "false") +
       "}}\n";
  return j;
}

}  // namespace

std::string render(const Problem &pr, const Settings &s, const Solution &sol, const RenderOptions &o) {
  const std::vector<mpz_class> coefficients = shown(s, sol, o);
  const std::vector<Term> terms = terms_of(sol.plan, coefficients);
  switch (o.format) {
    case Format::Expr: return polynomial(pr, terms, false) + "\n";
    case Format::Json: return render_json(pr, s, sol, terms);
    case Format::Text: break;
  }
  return render_text(pr, s, sol, terms);
}

}  // namespace moddet::solve
