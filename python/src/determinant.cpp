#include "determinant.hpp"

#include <optional>
#include <stdexcept>
#include <string>

#include "integers.hpp"
#include "solve/families.hpp"
#include "solve/limits.hpp"
#include "solve/solve.hpp"

namespace py = pybind11;
namespace sv = moddet::solve;

namespace moddet::python {

namespace {

// The program's run of one family on its input text: parse (without the GIL:
// a large matrix takes a while), plan, threads, certificate. prime and
// threads are validated here, with the program's messages and limits.
py::tuple run_family(const char *family, const std::string &text, const py::object &prime, bool early,
                     const py::int_ &threads) {
  const sv::Family *f = sv::find_family(family);
  if (f == nullptr) throw std::logic_error(std::string("no family ") + family);
  std::optional<std::uint64_t> modulus;
  if (!prime.is_none()) {
    const mpz_class p = to_mpz(prime);
    // Beyond a word the mode's check cannot see it: its message here.
    if (p < 0 || p >= mpz_class(1) << 63)
      throw py::value_error("the modulus " + p.get_str() + " is not a prime below 2^63");
    modulus = p.get_ui();
  }
  const sv::Result<sv::Mode> mode = sv::Mode::make(modulus, early);
  if (!mode) throw py::value_error(mode.error());
  sv::Settings s;
  s.mode = *mode;
  const mpz_class n = to_mpz(threads);
  if (n < 1 || n > sv::kMaxThreads)
    throw py::value_error("threads must lie in 1.." + std::to_string(sv::kMaxThreads) + ", not " +
                          n.get_str());

  sv::RunHooks hooks;
  // A signal's Python handler runs here on the calling thread; an exception
  // from it (KeyboardInterrupt) cancels the run and stays set for the caller.
  bool raised = false;
  hooks.poll = [&raised](const sv::Tally &) {
    const py::gil_scoped_acquire held;
    raised = PyErr_CheckSignals() != 0;
    return !raised;
  };
  std::optional<sv::Result<sv::Job>> job;
  std::optional<sv::Result<sv::Solution>> sol;
  {
    const py::gil_scoped_release released;
    sv::Result<std::shared_ptr<const sv::Problem>> parsed = f->parse(text, false);
    job = parsed ? sv::make_job(*parsed, s) : sv::Result<sv::Job>::fail(parsed.error(), parsed.code());
    if (*job) sol = sv::solve(**job, sv::LocalThreads(static_cast<int>(n.get_si())), hooks);
  }
  if (!*job) throw py::value_error(job->error());
  if (raised) throw py::error_already_set();
  if (!*sol) throw std::runtime_error("the run was cancelled");
  if (!(*sol)->certificate.agree())
    throw std::runtime_error(
        "self-check failed: the result and the determinant differ at the check point "
        "(a library bug)");

  const sv::Job &jb = **job;
  py::list names;
  for (const sv::Variable &v : jb.pr().variables()) names.append(v.name);
  py::dict terms;
  const std::span<const mpz_class> coefficients = (*sol)->result.output(jb.plan, jb.plan.outputs - 1);
  for (std::size_t k = 0; k < coefficients.size(); ++k) {
    if (coefficients[k] == 0) continue;
    const sv::Exponents e = jb.plan.evals[k];
    py::tuple key = names.size() == 0   ? py::make_tuple()
                    : names.size() == 1 ? py::make_tuple(e.i)
                                        : py::make_tuple(e.i, e.j);
    terms[key] = to_python(coefficients[k]);
  }
  return py::make_tuple(py::tuple(names), terms);
}

}  // namespace

py::tuple toeplitz_det(const py::list &entries, const py::object &prime, bool early,
                       const py::int_ &threads) {
  // The program's own parser sees the same text the command line would give it.
  std::string text;
  for (const py::handle item : entries) {
    if (!text.empty()) text += ',';
    text += py::isinstance<py::str>(item) ? item.cast<std::string>() : to_mpz(item).get_str(10);
  }
  return run_family(sv::families().front().name, text, prime, early, threads);
}

py::tuple dense_det(const std::string &text, const py::object &prime, bool early, const py::int_ &threads) {
  return run_family("dense", text, prime, early, threads);
}

}  // namespace moddet::python
