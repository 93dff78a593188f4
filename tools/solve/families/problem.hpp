// A matrix family: what the matrix is, behind the interfaces that the plan,
// the schedule, the checkpoint, the reconstruction and the rendering use. They
// never ask which family it is. A family is one file (its class and its
// parser) and one row in the table of families.cpp.
//
// The result is outputs() polynomials in the problem's variables (one, the
// determinant, for a family that answers one determinant; a sequence of
// leading minors gives one per order), each with integer coefficients.
#pragma once

#include <gmpxx.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "solve/base/hash.hpp"
#include "solve/base/modular.hpp"

namespace moddet::solve {

struct Variable {
  std::string name;  // as the user wrote it, or the family's ("u", "w")
  i64 bound;         // on the degree of every output in this variable
};

class Problem;

// A divisor d > 1 of every output, found apart from the evaluations (the dense
// family's p-adic solve), and the problem whose outputs are the same divided
// by d, with the bound divided too; or none (d = 0, no problem). note says
// what was found or why none, for the plan and --verbose.
struct Divided {
  mpz_class d = 0;
  std::shared_ptr<const Problem> problem;
  std::string note;
  double ms = 0;  // the time it took
};

// What the matrix computes: a function of points modulo primes.
class BlackBox {
 public:
  virtual ~BlackBox() = default;

  virtual int order() const = 0;
  // 0, 1 or 2 of them.
  virtual const std::vector<Variable> &variables() const = 0;
  // On the total degree of every output; 0 without variables.
  virtual i64 total_bound() const = 0;
  // Values per evaluation point, >= 1.
  virtual int outputs() const = 0;
  // B with |c| <= B for every coefficient c of every output.
  virtual mpz_class coefficient_bound() const = 0;

  // out[k * outputs() + o] <- output o at point k modulo the prime p, where
  // point k is points[k * n .. k * n + n) for the n = variables().size()
  // coordinates (residues modulo p); out holds outputs() values per point.
  // Thread-safe.
  virtual void evaluate(u64 p, std::span<const u64> points, std::span<u64> out) const = 0;
  // out[k] <- output which[k] at the point (one coordinate per variable)
  // modulo the prime p, by a route independent of evaluate's.
  virtual void reference(std::span<const u64> point, u64 p, std::span<const int> which, u64 *out) const = 0;
  // What that route computes, in the user's words rather than a kernel's name
  // ("determinant"), for the certificate's line.
  virtual std::string reference_name() const = 0;
  // For runs over the integers: a divisor of the outputs, from the run's seed.
  // Its problem's reference still gives the undivided outputs.
  virtual Divided divided(u64 /*seed*/) const { return {}; }
  // The terms the outputs can be expected to have, at most cap, or 0 where
  // the family cannot tell: the plan's guide to whether a dense grid is wasted.
  virtual u64 expected_terms(u64 /*cap*/) const { return 0; }
};

// How the matrix is named and shown.
class Description {
 public:
  virtual ~Description() = default;

  // The family's name, as --matrix takes it.
  virtual std::string_view family() const = 0;
  // Everything that changes the result, into the run hash. A family's first
  // word tells it apart from the other families.
  virtual void hash(Hasher &h) const = 0;
  // The input echoed as typed. Text: "symmetric Toeplitz of order 3,
  // generator (1, u, 2)"; JSON: members after "order" ("\"generator\":[...]").
  virtual std::string echo_text() const = 0;
  virtual std::string echo_json() const = 0;
  // Where a variable sits, for the text ("at position 3", or empty) and the
  // JSON (members after its name: ",\"position\":3", or empty).
  virtual std::string where_text(std::size_t variable) const = 0;
  virtual std::string where_json(std::size_t variable) const = 0;
};

// How large output o's coefficients are beside the whole problem's: the share
// of the coefficient bound's bits they take, and the total degree bound of
// that output (those of higher degree are zero; -1: the problem's).
struct OutputSize {
  double bits_share = 1;
  i64 total_bound = -1;
};

// What an evaluation costs, for the plan's units and its estimate.
class Cost {
 public:
  virtual ~Cost() = default;

  // Evaluations per unit that take a few milliseconds (the plan clamps it);
  // the seconds of one evaluation, roughly (no measurement) and measured on
  // this machine in a few tens of milliseconds with units of unit_size; the
  // words of work space one worker thread holds besides its unit's values.
  virtual i64 unit_size_hint() const = 0;
  virtual double rough_seconds_per_evaluation() const = 0;
  virtual double seconds_per_evaluation(i64 unit_size) const = 0;
  virtual u64 work_words() const = 0;
  // The bytes the parsed problem holds for the whole run (entries of any
  // size, their layout); small for a vector of word-size entries.
  virtual u64 input_bytes() const { return 0; }
  // The bytes planning holds for a while beside the input over the integers
  // (the dense family's divisor solve), freed before the evaluations.
  virtual u64 planning_bytes() const { return 0; }
  // The words the certificate's independent route holds, once.
  virtual u64 reference_words() const { return 0; }
  // Output o's size (a table's small orders are small); by default that of
  // the whole problem.
  virtual OutputSize output_size(int /*o*/) const { return {}; }
};

// A family's problem: its black box, its description and its cost.
class Problem : public BlackBox, public Description, public Cost {};

// tok in single quotes for a message: a short prefix, control bytes and bytes
// 0x7f-0xff escaped as \xNN.
std::string quote_token(std::string_view tok);

// v as a JSON string, quotes and control bytes escaped.
std::string json_string(std::string_view v);

}  // namespace moddet::solve
