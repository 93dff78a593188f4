#include "determinant.hpp"

#include <optional>
#include <stdexcept>
#include <string>

#include "integers.hpp"
#include "solve/families.hpp"
#include "solve/solve.hpp"

namespace py = pybind11;
namespace sv = moddet::solve;

namespace moddet::python {

namespace {

// The program's run of one family on its input text: parse (without the GIL:
// a large matrix takes a while), plan, threads, certificate.
py::tuple run_family(const char *family, const std::string &text, std::optional<std::uint64_t> prime,
                     bool early, int threads) {
  if (threads < 1) throw py::value_error("threads must be at least 1");
  const sv::Family *f = sv::find_family(family);
  if (f == nullptr) throw std::logic_error(std::string("no family ") + family);
  const sv::Result<sv::Mode> mode = sv::Mode::make(prime, early);
  if (!mode) throw py::value_error(mode.error());
  sv::Settings s;
  s.mode = *mode;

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
    sv::Result<std::shared_ptr<const sv::Problem>> parsed = f->parse(text);
    job = parsed ? sv::make_job(*parsed, s) : sv::Result<sv::Job>::fail(parsed.error(), parsed.code());
    if (*job) sol = sv::solve(**job, sv::LocalThreads(threads), hooks);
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

py::tuple toeplitz_det(const py::list &entries, std::optional<std::uint64_t> prime, bool early, int threads) {
  // The program's own parser sees the same text the command line would give it.
  std::string text;
  for (const py::handle item : entries) {
    if (!text.empty()) text += ',';
    text += py::isinstance<py::str>(item) ? item.cast<std::string>() : to_mpz(item).get_str(10);
  }
  return run_family("symmetric-toeplitz", text, prime, early, threads);
}

py::tuple dense_det(const std::string &text, std::optional<std::uint64_t> prime, bool early, int threads) {
  return run_family("dense", text, prime, early, threads);
}

}  // namespace moddet::python
