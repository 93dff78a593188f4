/*
 * Guards the modular kernels for determinants, symmetric Toeplitz determinants and interpolation:
 * Python data is copied into word vectors, checked, and only then passed to the library. Each of
 * these entry points starts with checked_prime, because the residue checks compare against p.
 * Orders are bounded before a matrix is copied. The kernels run on private copies with the GIL
 * released, so other Python threads can go on meanwhile, even changing the original list or
 * buffer.
 */
#include "kernels.hpp"

#include <moddet.h>

#include <algorithm>
#include <string_view>
#include <utility>

#include "integers.hpp"
#include "solve/base/modular.hpp"

namespace py = pybind11;

namespace moddet::python {
namespace {

// Raises ValueError unless every word is below p; name(i) says where word i came from.
template <class Name>
void check_reduced(const u64 *v, std::size_t n, u64 p, Name name) {
  for (std::size_t i = 0; i < n; ++i)
    if (v[i] >= p)
      throw py::value_error(name(i) + " = " + std::to_string(v[i]) + " is not a residue modulo " +
                            std::to_string(p));
}

// The words of a list of ints, each a residue modulo p; ValueError for the
// first that is not (negative and huge ones too); name(i) says where item i came from.
template <class Name>
std::vector<u64> residues(const py::list &v, u64 p, Name name) {
  std::vector<u64> w;
  w.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    const py::handle item = v[i];
    const unsigned long long x = PyLong_AsUnsignedLongLong(item.ptr());
    // The all-ones word is both the error mark and the valid conversion of 2^64 - 1, so only a
    // pending exception tells them apart. 2^64 - 1 itself goes on to the comparison with p, which
    // refuses it.
    if (x == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
      // Overflow means an int outside the word range; anything else, such as a TypeError for an
      // item that is not an int, goes to the caller unchanged.
      if (!PyErr_ExceptionMatches(PyExc_OverflowError)) throw py::error_already_set();
      PyErr_Clear();  // negative or beyond a word: shown in full
      throw py::value_error(name(i) + " = " + to_mpz(item).get_str() + " is not a residue modulo " +
                            std::to_string(p));
    }
    if (x >= p)
      throw py::value_error(name(i) + " = " + std::to_string(x) + " is not a residue modulo " +
                            std::to_string(p));
    w.push_back(x);
  }
  return w;
}

std::string indexed(const char *what, std::size_t i) {
  return std::string(what) + "[" + std::to_string(i) + "]";
}

void check_order(std::size_t n, const char *what) {
  if (n > static_cast<std::size_t>(kMaxDenseOrder))
    throw py::value_error(std::string(what) + " of order " + std::to_string(n) +
                          " exceeds the largest order " + std::to_string(kMaxDenseOrder));
}

// Tests nothing itself: a must hold n * n words already reduced modulo a p from checked_prime. It
// must be the caller's own copy, since the GIL is not held while the kernel works on it.
u64 det_unchecked(std::vector<u64> &a, int n, u64 p) {
  py::gil_scoped_release released;
  return det64s(a.data(), n, p);
}

}  // namespace

bool is_prime(u64 n) { return solve::is_prime(n); }

u64 checked_prime(const py::int_ &prime) {
  const mpz_class p = to_mpz(prime);
  // The range is tested first: get_ui keeps just the low word, so 2^64 + 3 would otherwise pass as
  // the prime 3.
  if (p < 0 || p >= mpz_class(1) << 63 || !is_prime(p.get_ui()))
    throw py::value_error("p must be a prime below 2^63, not " + p.get_str());
  return p.get_ui();
}

u64 det_mod(const py::list &entries, std::int64_t n, const py::int_ &prime) {
  const u64 p = checked_prime(prime);
  // The order of these tests matters: a negative n would turn into a huge size_t, and k * k below
  // cannot wrap once check_order has bounded n.
  if (n < 0) throw py::value_error("a matrix order must not be negative");
  check_order(static_cast<std::size_t>(n), "matrix");
  const auto k = static_cast<std::size_t>(n);
  if (k * k != entries.size())
    throw py::value_error("a matrix of order " + std::to_string(k) + " has " + std::to_string(k * k) +
                          " entries, not " + std::to_string(entries.size()));
  // With k = 3, item 5 is reported as matrix[1][2]. The division is reached only for an existing
  // item, so k is not zero there.
  std::vector<u64> a = residues(entries, p, [k](std::size_t i) {
    return "matrix[" + std::to_string(i / k) + "][" + std::to_string(i % k) + "]";
  });
  return det_unchecked(a, static_cast<int>(n), p);
}

u64 det_mod_buffer(const py::buffer &b, const py::int_ &prime) {
  const u64 p = checked_prime(prime);
  const py::buffer_info info = b.request();
  std::string_view format = info.format;
  // A leading byte-order mark is dropped for the comparison; a big-endian '>' stays and fails it.
  // The item size is tested as well because 'L' can mean four bytes, as in '=L'.
  if (!format.empty() && (format[0] == '@' || format[0] == '=' || format[0] == '<')) format.remove_prefix(1);
  if (info.itemsize != 8 || (format != "Q" && format != "L"))
    throw py::type_error("a matrix buffer must hold native uint64 words, not format '" + info.format + "'");
  // ndim comes first, since shape[1] exists only from two dimensions on.
  if (info.ndim != 2 || info.shape[0] != info.shape[1])
    throw py::value_error("a matrix buffer must be square and two-dimensional");
  const auto n = static_cast<std::size_t>(info.shape[0]);
  check_order(n, "matrix");
  std::vector<u64> a(n * n);
  const auto *base = static_cast<const unsigned char *>(info.ptr);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) {
      // Strides are in bytes and may be negative or leave gaps, as in a reversed or sliced view,
      // so the offsets are signed. For a contiguous 3 by 3 matrix they are 24 and 8, which puts
      // entry [1][2] at byte 40.
      const unsigned char *at = base + static_cast<py::ssize_t>(i) * info.strides[0] +
                                static_cast<py::ssize_t>(j) * info.strides[1];
      // Copied as bytes because the address need not be aligned for a word.
      std::copy_n(at, sizeof(u64), reinterpret_cast<unsigned char *>(&a[i * n + j]));
    }
  // The copy is checked, not the buffer, so the kernel gets exactly the words that passed.
  check_reduced(a.data(), a.size(), p, [n](std::size_t i) {
    return "matrix[" + std::to_string(i / n) + "][" + std::to_string(i % n) + "]";
  });
  return det_unchecked(a, static_cast<int>(n), p);
}

u64 toeplitz_det_mod(const py::list &entries, const py::int_ &prime) {
  const u64 p = checked_prime(prime);
  if (entries.size() > static_cast<std::size_t>(kMaxToeplitzOrder))
    throw py::value_error("a Toeplitz matrix of order " + std::to_string(entries.size()) +
                          " exceeds the largest order " + std::to_string(kMaxToeplitzOrder));
  const std::vector<u64> t = residues(entries, p, [](std::size_t i) { return indexed("t", i); });
  // The empty matrix has determinant 1, and size - 1 below would wrap around for it.
  if (t.empty()) return 1;
  // Quadratic for every t: detBareissSymmetric's dense fallback on a zero
  // pivot would take cubic time and an order-n matrix, whose failed
  // allocation ends the process.
  py::gil_scoped_release released;
  // The second argument is the last index, not the order: three entries pass 2.
  return detSymmetricToeplitz(t.data(), static_cast<int>(t.size() - 1), p);
}

std::vector<u64> interpolate(const py::list &x_list, const py::list &y_list, const py::int_ &prime) {
  const u64 p = checked_prime(prime);
  if (x_list.size() != y_list.size())
    throw py::value_error("xs and ys differ in length (" + std::to_string(x_list.size()) + " and " +
                          std::to_string(y_list.size()) + ")");
  const std::vector<u64> xs = residues(x_list, p, [](std::size_t i) { return indexed("xs", i); });
  const std::vector<u64> ys = residues(y_list, p, [](std::size_t i) { return indexed("ys", i); });
  // Equal points stop the process inside the library.
  std::vector<std::pair<u64, std::size_t>> sorted;
  sorted.reserve(xs.size());
  for (std::size_t i = 0; i < xs.size(); ++i) sorted.emplace_back(xs[i], i);
  // Sorting the pairs brings equal points together, lower index first: xs = [5, 2, 5] becomes (2,
  // 1), (5, 0), (5, 2), and the error names xs[0] = xs[2] = 5. The words are reduced, so equal
  // words are the same as equal points modulo p.
  std::sort(sorted.begin(), sorted.end());
  for (std::size_t k = 1; k < sorted.size(); ++k)
    if (sorted[k].first == sorted[k - 1].first)
      throw py::value_error("the points must be distinct: xs[" + std::to_string(sorted[k - 1].second) +
                            "] = xs[" + std::to_string(sorted[k].second) +
                            "] = " + std::to_string(sorted[k].first));
  const auto n = static_cast<std::int64_t>(xs.size());
  std::vector<u64> c(xs.size());
  std::int64_t degree;
  {
    py::gil_scoped_release released;
    degree = interpTree64s(xs.data(), ys.data(), n, c.data(), p);
  }
  // The zero polynomial leaves an empty vector. The points (1, 3) and (2, 3) give degree 0 and c =
  // [3].
  c.resize(static_cast<std::size_t>(degree + 1));
  return c;
}

}  // namespace moddet::python
