/*
 * Turns a solved job into one string in the requested format; writing it out is left to the
 * caller. render takes an output's coefficients through shown, terms_of drops the zeros and sorts
 * the rest, and a writer for the format builds the text. With minors the same two steps run for
 * each output in turn. Terms hold pointers into the coefficient vectors, so those vectors must
 * live until the string is built. The two JSON writers share json_head and json_run, which hand
 * back unclosed objects, so each writer must append the closing braces in the right order.
 */
#include "solve/output/render.hpp"

#include <algorithm>
#include <cstdio>

#include "moddet.h"

namespace moddet::solve {

namespace {

struct Term {
  std::vector<int> e;  // one exponent per symbol
  // Borrowed from the vector passed to terms_of: it dangles once that vector is destroyed or its
  // elements move.
  const mpq_class *c;  // non-zero, in lowest terms
  int degree = 0;      // the sum of e
};

// Non-zero terms by total degree, then by their exponents in lexicographic
// order, both descending.
std::vector<Term> terms_of(const Plan &plan, std::span<const mpq_class> coefficients) {
  std::vector<Term> terms;
  const Scheme &scheme = *plan.scheme;
  // Index k means the same thing in the coefficients and in the scheme's exponents, so
  // coefficients needs at least plan.evaluations() entries.
  for (i64 k = 0; k < plan.evaluations(); ++k) {
    if (coefficients[static_cast<std::size_t>(k)] == 0) continue;
    // The exponent vector gets its full length here because scheme.exponents fills it in place.
    Term t{std::vector<int>(scheme.dimension()), &coefficients[static_cast<std::size_t>(k)]};
    scheme.exponents(k, t.e);
    for (int x : t.e) t.degree += x;
    terms.push_back(std::move(t));
  }
  // Vectors compare lexicographically: at degree 3, u^2*w with {2, 1} comes before u*w^2 with {1,
  // 2}. polynomial relies on equal degrees being adjacent.
  std::sort(terms.begin(), terms.end(), [](const Term &a, const Term &b) {
    return a.degree != b.degree ? a.degree > b.degree : a.e > b.e;
  });
  return terms;
}

// The coefficients of an output as printed: exact integers or fractions
// ("3/4"), or residues (symmetric with --signed).
std::vector<mpq_class> shown(const Job &job, const Solution &sol, const RenderOptions &o, int output) {
  std::vector<mpq_class> c = typed_output(job, sol, output);
  if (job.mode().is_modular() && o.signed_residues) {
    // Going through a decimal string keeps all 64 bits whatever the width of unsigned long.
    const mpz_class p = mpz_class(std::to_string(job.mode().prime()));
    // The division truncates. For p = 7 half is 3, so 4, 5, 6 become -3, -2, -1 while 3 stays; for
    // p = 2 the residue 1 stays 1.
    const mpz_class half = p / 2;
    for (mpq_class &x : c)
      if (x > half) x -= p;
  }
  return c;
}

// "12*u^8*w" for the magnitude of t; "1" alone for a constant of magnitude one.
std::string monomial(const std::vector<Variable> &vars, const Term &t, bool with_magnitude) {
  std::string s;
  // The sign is dropped here because polynomial writes it between the terms.
  const mpq_class mag = abs(*t.c);
  const bool constant = t.degree == 0;
  // A magnitude of 1 is left out before a symbol but kept for a constant, which would otherwise
  // give an empty string.
  if (with_magnitude && (mag != 1 || constant)) s = mag.get_str();
  for (std::size_t k = 0; k < vars.size(); ++k) {
    if (t.e[k] == 0) continue;
    // Tests the text so far, not k: with the magnitude or an earlier symbol left out, no stray '*'
    // may lead.
    if (!s.empty()) s += '*';
    s += vars[k].name;
    if (t.e[k] > 1) s += '^' + std::to_string(t.e[k]);
  }
  return s;
}

// The polynomial with signs; a line break before each new total degree when
// broken (text), one line otherwise (expr).
std::string polynomial(const std::vector<Variable> &vars, const std::vector<Term> &terms, bool broken) {
  // terms_of drops zero coefficients, so the zero polynomial arrives as an empty list.
  if (terms.empty()) return "0";
  std::string s;
  for (std::size_t k = 0; k < terms.size(); ++k) {
    const Term &t = terms[k];
    const bool negative = *t.c < 0;
    // The leading minus sits tight against its term, later signs have spaces around them: -3*u +
    // 2.
    if (k == 0) {
      if (negative) s += '-';
    } else {
      // Terms must come sorted by degree. With 3*u^2, -u*w and 5, the second stays on the line as
      // " - u*w" and the constant starts a new one as "+ 5".
      const bool new_degree = t.degree != terms[k - 1].degree;
      s += broken && new_degree ? "\n    " : " ";
      s += negative ? "- " : "+ ";
    }
    s += monomial(vars, t, true);
  }
  return s;
}

std::string u64s(u64 v) { return std::to_string(v); }

// mpz_sizeinbase gives 1 for zero, hence the separate case. A bound of 100 gives 7, and 100 < 2^7,
// so the header's "below 2^" holds.
std::size_t bound_bits(const mpz_class &b) { return b == 0 ? 0 : mpz_sizeinbase(b.get_mpz_t(), 2); }

// Counts the primes really folded, not those planned: 50 evaluations per prime over 3 used primes
// make 150.
i64 evaluations(const Job &job, const Solution &sol) {
  return job.plan.evaluations() * sol.result.primes_used;
}

// Gives an empty string without variables, so check_lead then shows the check's name with no "at".
// The certificate's point needs one value per variable, in the same order.
std::string point_text(const std::vector<Variable> &vars, const Certificate &c) {
  std::string s;
  for (std::size_t k = 0; k < vars.size(); ++k)
    s += (k ? ", " : " at ") + vars[k].name + " = " + u64s(c.point[k]);
  return s;
}

// "check at u = 5, w = 9 modulo q" before what the certificate compared.
std::string check_lead(const Job &job, const Certificate &c) {
  std::string s = job.mode().check_name() + point_text(job.pr().variables(), c);
  // In modular mode text_header has already printed the modulus.
  if (!job.mode().is_modular()) s += " modulo " + u64s(c.prime);
  return s;
}

// "u at position 7" or "lambda".
std::string variable_text(const Problem &pr, std::size_t k) {
  const std::string where = pr.where_text(k);
  return pr.variables()[k].name + (where.empty() ? "" : " " + where);
}

}  // namespace

// Two significant digits always fit the buffer. json_head inserts this text unquoted as a JSON
// number, so q must be finite.
std::string probability_text(double q) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2g", q);
  return buf;
}

// A discovery prime of 0 marks a dense plan; the same test decides whether the header and the JSON
// mention the interpolation at all.
std::string scheme_text(const Plan &plan) {
  if (plan.discovery_prime == 0) return std::string("dense (") + std::string(plan.scheme->name()) + "), proven";
  return "sparse (Zippel), support of " + std::to_string(plan.evaluations()) + " terms found modulo " +
         u64s(plan.discovery_prime) + ", probabilistic: a wrong support passes its checks with probability <= " +
         probability_text(plan.failure_bound) + ", and the certificate checks the result";
}

namespace {

// The lines before the result: the mode, the matrix, the symbols (and the
// interpolation when sparse: dense runs print as they always have).
std::string text_header(const Job &job, const Solution &sol) {
  const Problem &pr = job.pr();
  const Mode &mode = job.mode();
  const std::vector<Variable> &vars = pr.variables();
  std::string out;
  const Reconstruction &r = sol.result;
  if (mode.is_modular()) {
    out += "modulus: p = " + u64s(mode.prime()) + "\n";
  } else {
    // Early mode has two endings: a run that stopped before the cap is labelled probabilistic,
    // while one that used up the planned primes says it reached the proven count. "at most"
    // appears in both, as the planned number is then a cap.
    const bool early = mode.is_early();
    out += "integers: " + std::to_string(r.primes_used) + " of " + (early ? "at most " : "") +
           std::to_string(job.plan.primes.size()) + " primes below 2^63, coefficient bound below 2^" +
           std::to_string(bound_bits(job.plan.bound)) +
           (early ? r.stopped_early ? ", early stop (probabilistic)" : ", early mode reached the proven count"
                  : ", proven") +
           "\n";
  }
  out += "matrix: " + pr.echo_text() + "\n";
  std::string syms;
  // The separator depends on the text so far, and an empty result after the loop becomes "none".
  for (std::size_t k = 0; k < vars.size(); ++k)
    syms += (syms.empty() ? "" : ", ") + variable_text(pr, k) + " (degree bound " +
            std::to_string(vars[k].bound) + ")";
  out += "symbols: " + (syms.empty() ? std::string("none") : syms) + "\n";
  if (job.plan.discovery_prime != 0) out += "interpolation: " + scheme_text(job.plan) + "\n";
  return out;
}

std::string render_text(const Job &job, const Solution &sol, const std::vector<Term> &terms) {
  const Problem &pr = job.pr();
  const Mode &mode = job.mode();
  const std::vector<Variable> &vars = pr.variables();
  std::string out = text_header(job, sol);
  out += "det = " + polynomial(vars, terms, true);
  if (mode.is_modular()) out += "   (mod " + u64s(mode.prime()) + ")";
  out += "\n";
  // With one determinant the last check is the one reported; render_minors_text lists them all
  // through checks_text.
  const Certificate &c = sol.certificate;
  const char *what = vars.empty() ? "result " : "polynomial ";
  out += check_lead(job, c);
  out += std::string(": ") + what + u64s(c.last().result) + ", " + pr.reference_name() + " " +
         u64s(c.last().reference) + ": " + (c.agree() ? "agree" : "DISAGREE") + "\n";
  return out;
}

// From the version to the symbols' total degree bound, unclosed.
std::string json_head(const Job &job) {
  const Problem &pr = job.pr();
  const Mode &mode = job.mode();
  const std::vector<Variable> &vars = pr.variables();
  std::string j = "{\"version\":" + json_string(MODDET_VERSION_STRING);
  j += ",\"mode\":" + json_string(mode.json_name());
  // Word-sized values go out as strings, here and below, because readers that hold numbers as
  // doubles keep integers exact only up to 2^53.
  if (mode.is_modular()) j += ",\"modulus\":" + json_string(u64s(mode.prime()));
  j += ",\"order\":" + std::to_string(pr.order()) + "," + pr.echo_json();
  j += ",\"symbols\":[";
  // where_json(k) lands directly after the name, so it must be empty or bring its own leading
  // comma.
  for (std::size_t k = 0; k < vars.size(); ++k)
    j += std::string(k ? "," : "") + "{\"name\":" + json_string(vars[k].name) + pr.where_json(k) +
         ",\"degree_bound\":" + std::to_string(vars[k].bound) + "}";
  j += "],\"total_degree_bound\":" + std::to_string(pr.total_bound());
  // Sparse runs only: a dense run's JSON stays as it was.
  const Plan &plan = job.plan;
  if (plan.discovery_prime != 0)
    j += ",\"interpolation\":{\"scheme\":\"sparse\",\"terms\":" + std::to_string(plan.evaluations()) +
         ",\"discovery_prime\":" + json_string(u64s(plan.discovery_prime)) +
         ",\"failure_bound\":" + probability_text(plan.failure_bound) + "}";
  return j;
}

// Writes an exponent for each variable, zeros included, so the objects of one array share the same
// keys: 3*u^2 in u and w becomes {"coefficient":"3","u":2,"w":0}. The coefficient is a string, as
// it may be a fraction or exceed a machine word.
std::string terms_json(const std::vector<Variable> &vars, const std::vector<Term> &terms) {
  std::string j = "[";
  for (std::size_t k = 0; k < terms.size(); ++k) {
    j += std::string(k ? "," : "") + "{\"coefficient\":" + json_string(terms[k].c->get_str());
    for (std::size_t v = 0; v < vars.size(); ++v)
      j += ',' + json_string(vars[v].name) + ":" + std::to_string(terms[k].e[v]);
    j += "}";
  }
  return j + "]";
}

// From the primes planned to the certificate's point, unclosed.
std::string json_run(const Job &job, const Solution &sol) {
  const std::vector<Variable> &vars = job.pr().variables();
  std::string j = ",\"primes_planned\":" + std::to_string(job.plan.primes.size());
  j += ",\"bound_bits\":" + std::to_string(bound_bits(job.plan.bound));
  j += ",\"stopping_rule\":" + json_string(job.mode().rule_name());
  j += ",\"stopped_early\":";
  j += sol.result.stopped_early ? "true" : "false";
  const Certificate &c = sol.certificate;
  // Two objects are opened here, the certificate and its point, inside the one from json_head. All
  // three are still open on return, so the caller's next character must be the brace that closes
  // the point.
  j += ",\"certificate\":{\"prime\":" + json_string(u64s(c.prime)) + ",\"point\":{";
  for (std::size_t v = 0; v < vars.size(); ++v) {
    if (v) j += ',';
    j += json_string(vars[v].name) + ":" + json_string(u64s(c.point[v]));
  }
  return j;
}

std::string render_json(const Job &job, const Solution &sol, const std::vector<Term> &terms) {
  const Problem &pr = job.pr();
  const std::vector<Variable> &vars = pr.variables();
  std::string j = json_head(job);
  j += ",\"terms\":" + terms_json(vars, terms);
  j += ",\"evaluations\":" + std::to_string(evaluations(job, sol));
  j += ",\"primes\":[";
  // Lists the first primes_used planned primes, which relies on folding in plan order.
  for (int k = 0; k < sol.result.primes_used; ++k) {
    if (k) j += ',';
    j += json_string(u64s(job.plan.primes[k]));
  }
  j += "]";
  j += json_run(job, sol);
  const Certificate &c = sol.certificate;
  // The first brace closes the point; the last two close the certificate and the whole object, so
  // "agree" belongs to the certificate.
  j += "},\"polynomial\":" + json_string(u64s(c.last().result)) +
       ",\"determinant\":" + json_string(u64s(c.last().reference)) +
       ",\"agree\":" + (c.agree() ? "true" : "false") + "}}\n";
  return j;
}

// ---- every leading minor: output k - 1 is the order-k minor ----

// "orders 1, 14, 27, 40: minors a, b, c, d, NAME a, b, c, d": what the
// certificate compared.
std::string checks_text(const Certificate &c, const std::string &name) {
  std::string orders, results, refs;
  for (std::size_t k = 0; k < c.checks.size(); ++k) {
    if (k) {
      orders += ", ";
      results += ", ";
      refs += ", ";
    }
    // Outputs count from 0 and orders from 1: output 13 is the minor of order 14.
    orders += std::to_string(c.checks[k].output + 1);
    results += u64s(c.checks[k].result);
    refs += u64s(c.checks[k].reference);
  }
  return "orders " + orders + ": minors " + results + ", " + name + " " + refs;
}

// Keeps each minor on its own line, however many degrees it has, by asking polynomial for unbroken
// text.
std::string render_minors_text(const Job &job, const Solution &sol,
                               const std::vector<std::vector<Term>> &minors) {
  const Problem &pr = job.pr();
  const std::vector<Variable> &vars = pr.variables();
  std::string out = text_header(job, sol);
  for (std::size_t k = 0; k < minors.size(); ++k)
    out += "D(" + std::to_string(k + 1) + ") = " + polynomial(vars, minors[k], false) + "\n";
  const Certificate &c = sol.certificate;
  out += check_lead(job, c);
  out += ", " + checks_text(c, pr.reference_name()) + ": " + (c.agree() ? "agree" : "DISAGREE") + "\n";
  return out;
}

// Without variables each minor is its constant term.
std::string constant_of(const std::vector<Term> &terms) {
  // An empty list stands for zero here too. Otherwise the constant is the sole term, which holds
  // only when there are no variables.
  return terms.empty() ? "0" : terms[0].c->get_str();
}

std::string render_bfile(const std::vector<std::vector<Term>> &minors, u64 offset) {
  std::string out;
  u64 line = offset;
  if (offset == 0) out += std::to_string(line++) + " 1\n";
  for (const std::vector<Term> &m : minors) out += std::to_string(line++) + " " + constant_of(m) + "\n";
  return out;
}

std::string render_minors_json(const Job &job, const Solution &sol,
                               const std::vector<std::vector<Term>> &minors) {
  const Problem &pr = job.pr();
  const std::vector<Variable> &vars = pr.variables();
  std::string j = json_head(job);
  // Without variables a decimal string per order; with them, its terms.
  j += ",\"first_order\":1,\"minors\":[";
  for (std::size_t m = 0; m < minors.size(); ++m) {
    if (m) j += ',';
    if (vars.empty()) {
      j += json_string(constant_of(minors[m]));
      continue;
    }
    j += terms_json(vars, minors[m]);
  }
  j += "],\"evaluations\":" + std::to_string(evaluations(job, sol));
  j += ",\"primes_used\":" + std::to_string(sol.result.primes_used);
  j += json_run(job, sol);
  const Certificate &c = sol.certificate;
  // As in render_json, this first brace closes the point. The checks and "agree" then go into the
  // certificate, and the final two braces close it and the outer object.
  j += "},\"reference\":" + json_string(pr.reference_name()) + ",\"checks\":[";
  for (std::size_t k = 0; k < c.checks.size(); ++k)
    j += std::string(k ? "," : "") + "{\"order\":" + std::to_string(c.checks[k].output + 1) +
         ",\"minor\":" + json_string(u64s(c.checks[k].result)) +
         ",\"reference\":" + json_string(u64s(c.checks[k].reference)) + "}";
  j += std::string("],\"agree\":") + (c.agree() ? "true" : "false") + "}}\n";
  return j;
}

std::string render_minors(const Job &job, const Solution &sol, const RenderOptions &o) {
  std::vector<std::vector<mpq_class>> coefficients;
  std::vector<std::vector<Term>> minors;
  coefficients.reserve(static_cast<std::size_t>(job.plan.outputs));  // the terms point into them
  for (int k = 0; k < job.plan.outputs; ++k) {
    coefficients.push_back(shown(job, sol, o, k));
    // Builds from the stored vector, not from the temporary that shown returned, because the terms
    // keep addresses of its elements.
    minors.push_back(terms_of(job.plan, coefficients.back()));
  }
  switch (o.format) {
    case Format::Expr: {
      // One bracketed list in order of size, for example [2, u + 1].
      std::string s = "[";
      for (std::size_t k = 0; k < minors.size(); ++k) {
        if (k) s += ", ";
        s += polynomial(job.pr().variables(), minors[k], false);
      }
      return s + "]\n";
    }
    case Format::Json: return render_minors_json(job, sol, minors);
    case Format::Bfile: return render_bfile(minors, o.offset);
    // Text leaves the switch for the return below, which also gives the function a result after
    // the switch.
    case Format::Text: break;
  }
  return render_minors_text(job, sol, minors);
}

}  // namespace

std::string render(const Job &job, const Solution &sol, const RenderOptions &o) {
  if (o.minors) return render_minors(job, sol, o);
  // The outputs are the leading minors in rising order, so the last is the full determinant. The
  // vector is a named local because the terms point into it until the return.
  const std::vector<mpq_class> coefficients = shown(job, sol, o, job.plan.outputs - 1);
  const std::vector<Term> terms = terms_of(job.plan, coefficients);
  switch (o.format) {
    case Format::Expr: return polynomial(job.pr().variables(), terms, false) + "\n";
    case Format::Json: return render_json(job, sol, terms);
    case Format::Text:
    // Without minors there is no sequence to number, so Bfile gets the same text as Text.
    case Format::Bfile: break;
  }
  return render_text(job, sol, terms);
}

}  // namespace moddet::solve
