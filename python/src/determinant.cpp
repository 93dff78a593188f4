/*
 * Runs one determinant problem for Python. Each solving entry point turns its arguments into C++
 * values while it holds the GIL, then hands run_problem a callable that builds the problem.
 * run_problem checks the options, releases the GIL, builds, plans and solves, and takes the GIL
 * back before it raises errors or builds the result. The callable runs once and without the GIL,
 * so it may touch C++ data only. Bad options or input surface as ValueError, a cancelled run or a
 * failed self-check as RuntimeError, unless a signal handler's own exception comes first.
 */
#include "determinant.hpp"

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "integers.hpp"
#include "solve/families/dense.hpp"
#include "solve/families/families.hpp"
#include "solve/base/limits.hpp"
#include "solve/run/solve.hpp"

namespace py = pybind11;
namespace sv = moddet::solve;

namespace moddet::python {

namespace {

// The program's run of one problem: make it (without the GIL: a large matrix
// takes a while), plan, threads, certificate. prime and threads are validated
// here, with the program's messages and limits. Returns (names, outputs), one
// dict of terms per output.
py::tuple run_problem(const std::function<sv::Parsed()> &make, const py::object &prime, bool early,
                      const py::int_ &threads, const std::string &interpolation) {
  std::optional<std::uint64_t> modulus;
  if (!prime.is_none()) {
    const mpz_class p = to_mpz(prime);
    // Beyond a word the mode's check cannot see it: its message here.
    if (p < 0 || p >= mpz_class(1) << 63)
      throw py::value_error(sv::Mode::bad_modulus(p.get_str()));
    // The range test makes this conversion exact; without a prime the modulus stays empty.
    modulus = p.get_ui();
  }
  const sv::Result<sv::Mode> mode = sv::Mode::make(modulus, early);
  if (!mode) throw py::value_error(mode.error());
  sv::Settings s;
  s.mode = *mode;
  if (interpolation == "dense")
    s.interpolation = sv::Interpolation::Dense;
  else if (interpolation == "sparse")
    s.interpolation = sv::Interpolation::Sparse;
  else if (interpolation != "auto")
    throw py::value_error("interpolation must be 'dense' or 'sparse', not '" + interpolation + "'");
  // Compared as a big integer, so that a huge count is refused with its own digits instead of
  // wrapping; the later narrowing to int is then exact.
  const mpz_class n = to_mpz(threads);
  if (n < 1 || n > sv::kMaxThreads)
    throw py::value_error("threads must lie in 1.." + std::to_string(sv::kMaxThreads) + ", not " +
                          n.get_str());

  sv::RunHooks hooks;
  // A signal's Python handler runs here on the calling thread; an exception
  // from it (KeyboardInterrupt) cancels the run and stays set for the caller.
  bool raised = false;
  // The run happens with the GIL released, so the hook takes it back before it asks Python about
  // signals. Returning false stops the run.
  hooks.poll = [&raised](const sv::Tally &) {
    const py::gil_scoped_acquire held;
    raised = PyErr_CheckSignals() != 0;
    return !raised;
  };
  std::optional<sv::Result<sv::Job>> job;
  std::optional<sv::Result<sv::Solution>> sol;
  {
    const py::gil_scoped_release released;
    sv::Parsed parsed = make();
    job = parsed ? sv::make_job(*parsed, s) : sv::Result<sv::Job>::fail(parsed.error(), parsed.code());
    // A failed job leaves sol empty, which is why the job's error must be thrown below before sol
    // is looked at.
    if (*job) sol = sv::solve(**job, sv::LocalThreads(static_cast<int>(n.get_si())), hooks);
  }
  if (!*job) throw py::value_error(job->error());
  // Tested before the cancellation, because a handler's exception also cancels the run and the
  // caller should see that exception.
  if (raised) throw py::error_already_set();
  if (!*sol) throw std::runtime_error("the run was cancelled");
  if (!(*sol)->certificate.agree())
    throw std::runtime_error(
        "self-check failed: the result and the determinant differ at the check point "
        "(a library bug)");

  const sv::Job &jb = **job;
  py::list names;
  for (const sv::Variable &v : jb.pr().variables()) names.append(v.name);
  py::list outputs;
  // ints, and Fractions where the entries' denominators leave one.
  const py::object fraction = py::module_::import("fractions").attr("Fraction");
  for (int out = 0; out < jb.plan.outputs; ++out) {
    py::dict terms;
    const std::vector<mpq_class> coefficients = sv::typed_output(jb, **sol, out);
    for (std::size_t k = 0; k < coefficients.size(); ++k) {
      const mpq_class &c = coefficients[k];
      // Zero coefficients are left out, so an output that is zero gives an empty dict.
      if (c == 0) continue;
      std::vector<int> e(names.size());
      // k is the flat position of a coefficient; the plan's scheme turns it into one exponent per
      // variable. A coefficient 3 with exponents 2 and 0 becomes the entry {(2, 0): 3}; without
      // variables the key is ().
      jb.plan.scheme->exponents(static_cast<sv::i64>(k), e);
      py::tuple key(e.size());
      for (std::size_t v = 0; v < e.size(); ++v) key[v] = e[v];
      // -4/1 becomes the int -4, while 3/2 becomes Fraction(3, 2).
      if (c.get_den() == 1)
        terms[key] = to_python(c.get_num());
      else
        terms[key] = fraction(to_python(c.get_num()), to_python(c.get_den()));
    }
    outputs.append(terms);
  }
  return py::make_tuple(py::tuple(names), outputs);
}

}  // namespace

py::tuple solve(const std::string &matrix, const py::list &lists, bool minors, const py::object &prime,
                bool early, const py::int_ &threads, const std::string &interpolation) {
  const sv::Family *family = sv::find_family(matrix);
  // A family without from_values cannot be built from lists and is refused like an unknown name.
  if (family == nullptr || family->from_values == nullptr)
    throw py::value_error("matrix must be one of " + sv::family_names(true) + ", not '" + matrix + "'");
  const int want = sv::list_count(*family);
  if (static_cast<int>(lists.size()) != want) {
    std::string names = family->lists[0];
    if (want == 2) names += std::string(" and ") + family->lists[1];
    throw py::value_error("the " + matrix + " matrix takes " + std::to_string(want) +
                          (want == 1 ? " list" : " lists") + " (" + names + "), not " +
                          std::to_string(lists.size()));
  }
  // The family's constructor from values: one token an entry, as the program reads one.
  std::vector<std::vector<std::string>> values(lists.size());
  // Strings pass through as they are, other items become decimal text. This happens here because
  // it needs the GIL, which is released by the time from_values runs.
  for (std::size_t l = 0; l < lists.size(); ++l)
    for (const py::handle item : py::reinterpret_borrow<py::list>(lists[l]))
      values[l].push_back(py::isinstance<py::str>(item) ? item.cast<std::string>() : to_mpz(item).get_str(10));
  return run_problem([&] { return family->from_values(values, minors); }, prime, early, threads, interpolation);
}

py::tuple dense_det(const std::string &text, const py::object &prime, bool early, const py::int_ &threads,
                    const std::string &interpolation) {
  const sv::Family *f = sv::find_family("dense");
  if (f == nullptr) throw std::logic_error("no family dense");
  const py::tuple r = run_problem([&] { return f->parse(text, false); }, prime, early, threads, interpolation);
  // The first output is returned as its dict of terms, not wrapped in a list.
  return py::make_tuple(r[0], r[1].cast<py::list>()[0]);
}

py::tuple dense_charpoly(const py::list &values, int order, const py::object &prime, bool early,
                         const py::int_ &threads) {
  // The order is tested first and widened before it is squared, so that neither a negative order
  // nor an int overflow can distort the comparison of counts.
  if (order < 1 || order > sv::kMaxDenseOrder || values.size() != static_cast<std::size_t>(order) * order)
    throw std::logic_error("dense_charpoly: an order-n matrix takes n*n values, 1 <= n <= the largest order");
  // The matrix from its integers: nothing to read again, nothing to expand.
  sv::DenseMatrix m;
  m.order = order;
  m.entries.reserve(values.size());
  for (const py::handle v : values) m.entries.emplace_back(to_mpz(v));
  // The callable moves m away, so it works for a single call, which is what run_problem makes.
  return run_problem(
      [&]() -> sv::Parsed { return std::shared_ptr<const sv::Problem>(std::make_shared<sv::Dense>(std::move(m), sv::DenseWhat::Charpoly)); }, prime,
      early, threads, "auto");
}

py::tuple dense_charpoly_text(const std::string &text, const py::object &prime, bool early,
                              const py::int_ &threads) {
  return run_problem(
      [&]() -> sv::Parsed {
        sv::Result<sv::Dense> d = sv::parse_dense_charpoly(text);
        // A parse failure keeps its message and code; run_problem raises the message as
        // ValueError.
        if (!d) return sv::Parsed::fail(d.error(), d.code());
        return std::shared_ptr<const sv::Problem>(std::make_shared<sv::Dense>(std::move(*d)));
      },
      prime, early, threads, "auto");
}

py::dict families() {
  py::dict d;
  for (const sv::Family &f : sv::families()) {
    if (f.lists[0] == nullptr) continue;  // no lists: a matrix (det)
    py::list names;
    for (const char *l : f.lists)
      if (l != nullptr) names.append(l);
    // Python dicts keep insertion order, so the keys follow the order of sv::families().
    d[f.name] = py::tuple(names);
  }
  return d;
}

}  // namespace moddet::python
