#include "dixon.hpp"

#include <algorithm>
#include <cstddef>
#include <random>

#include "bounds.hpp"
#include "modular.hpp"
#include "moddet.h"

namespace moddet::solve {

namespace {

using Words = std::vector<u64>;
__extension__ typedef __int128 i128;

// x mod p in [0, p) for any integer x.
u64 residue(const mpz_class &x, u64 p) { return mpz_fdiv_ui(x.get_mpz_t(), p); }

// The inverse of A mod p as the pair (U, W) with W A = U, U unit upper
// triangular: det64s on [A I; 0 0] of order 2n eliminates the first n
// columns (its pivots come from A's rows), leaving [U W] in the top rows,
// and stops at column n. Returns false when A is singular mod p.
bool factor_mod_p(const std::vector<mpz_class> &A, int n, u64 p, Words &U, Words &W) {
  const std::size_t N = static_cast<std::size_t>(n), M = 2 * N;
  Words E(M * M, 0);
  for (std::size_t i = 0; i < N; ++i) {
    for (std::size_t j = 0; j < N; ++j) E[i * M + j] = residue(A[i * N + j], p);
    E[i * M + N + i] = 1;
  }
  det64s(E.data(), static_cast<int>(M), p);  // 0: the zero rows
  U.assign(N * N, 0);
  W.assign(N * N, 0);
  for (std::size_t i = 0; i < N; ++i) {
    if (E[i * M + i] != 1) return false;  // no pivot in column i
    for (std::size_t j = 0; j < N; ++j) {
      U[i * N + j] = E[i * M + j];
      W[i * N + j] = E[i * M + N + j];
    }
  }
  return true;
}

// sum a[j] x[j] mod p with one reduction: products below 2^126 summed in 128
// bits, the carries counted apart. Requires residues, len < 2^63.
u64 dot_mod(const u64 *a, const u64 *x, std::size_t len, u64 p, u64 two128) {
  u128 acc = 0;
  u64 carries = 0;
  for (std::size_t j = 0; j < len; ++j) {
    const u128 t = static_cast<u128>(a[j]) * x[j];
    acc += t;
    carries += acc < t;
  }
  return add_mod(mul_mod(carries % p, two128, p), static_cast<u64>(acc % p), p);
}

// y <- A^{-1} r mod p from the factors: t = W r, then U y = t upwards.
void solve_mod_p(const Words &U, const Words &W, const Words &r, std::size_t N, u64 p, u64 two128, Words &y) {
  for (std::size_t i = 0; i < N; ++i) y[i] = dot_mod(&W[i * N], r.data(), N, p, two128);
  for (std::size_t i = N; i-- > 0;) y[i] = sub_mod(y[i], dot_mod(&U[i * N + i + 1], &y[i + 1], N - i - 1, p, two128), p);
}

int bit_length(const mpz_class &x) { return x == 0 ? 0 : static_cast<int>(mpz_sizeinbase(x.get_mpz_t(), 2)); }

// The residuals r <- (r - A y) / p, exact divisions: in 128-bit integers
// when the entries and sums fit, else in GMP integers.
class Residuals {
 public:
  Residuals(const std::vector<mpz_class> &A, const std::vector<mpz_class> &b, std::size_t N, u64 p)
      : A_(A), N_(N), p_(p) {
    int abits = 0, bbits = 0;
    for (const auto &a : A) abits = std::max(abits, bit_length(a));
    for (const auto &v : b) bbits = std::max(bbits, bit_length(v));
    // |r| < |b| + 2 n |A| on every step; the sums of A y add n |A| p.
    small_ = abits + 63 + bit_length(mpz_class(static_cast<unsigned long>(N))) + 2 <= 126 && bbits <= 124;
    if (small_) {
      a64_.resize(A.size());
      for (std::size_t i = 0; i < A.size(); ++i) a64_[i] = A[i].get_si();
      r128_.resize(N);
      for (std::size_t i = 0; i < N; ++i) r128_[i] = to_i128(b[i]);
    } else {
      rz_ = b;
    }
  }

  void residues(Words &out) const {
    for (std::size_t i = 0; i < N_; ++i) {
      if (small_) {
        const i128 m = r128_[i] % static_cast<i128>(p_);
        out[i] = static_cast<u64>(m < 0 ? m + static_cast<i128>(p_) : m);
      } else {
        out[i] = residue(rz_[i], p_);
      }
    }
  }

  void lift(const Words &y) {
    for (std::size_t i = 0; i < N_; ++i) {
      if (small_) {
        i128 s = r128_[i];
        const i64 *row = &a64_[i * N_];
        for (std::size_t j = 0; j < N_; ++j) s -= static_cast<i128>(row[j]) * static_cast<i128>(y[j]);
        r128_[i] = s / static_cast<i128>(p_);
      } else {
        mpz_class &r = rz_[i];
        for (std::size_t j = 0; j < N_; ++j) mpz_submul_ui(r.get_mpz_t(), A_[i * N_ + j].get_mpz_t(), y[j]);
        mpz_divexact_ui(r.get_mpz_t(), r.get_mpz_t(), p_);
      }
    }
  }

 private:
  static i128 to_i128(const mpz_class &x) {
    mpz_class a = abs(x), hi = a >> 64, lo = a - (hi << 64);
    const i128 v = (static_cast<i128>(hi.get_ui()) << 64) | lo.get_ui();
    return x < 0 ? -v : v;
  }

  const std::vector<mpz_class> &A_;
  std::size_t N_;
  u64 p_;
  bool small_;
  std::vector<i64> a64_;
  std::vector<i128> r128_;
  std::vector<mpz_class> rz_;
};

// The fraction num/den == y mod m with |num| <= N, 0 < den <= D, by the
// extended Euclidean algorithm stopped at the first remainder <= N. Requires
// 2 N D < m, 0 <= y < m. False when there is none.
bool reconstruct(const mpz_class &y, const mpz_class &m, const mpz_class &N, const mpz_class &D, mpz_class &num,
                 mpz_class &den) {
  mpz_class r0 = m, r1 = y, t0 = 0, t1 = 1, q, tmp;
  while (r1 > N) {
    mpz_fdiv_qr(q.get_mpz_t(), tmp.get_mpz_t(), r0.get_mpz_t(), r1.get_mpz_t());
    r0 = r1;
    r1 = tmp;
    tmp = t0 - q * t1;
    t0 = t1;
    t1 = tmp;
  }
  if (t1 == 0 || abs(t1) > D) return false;
  mpz_class g;
  mpz_gcd(g.get_mpz_t(), r1.get_mpz_t(), t1.get_mpz_t());
  if (g != 1) return false;
  num = t1 < 0 ? mpz_class(-r1) : r1;
  den = abs(t1);
  return true;
}

}  // namespace

SolutionBounds solution_bounds(const std::vector<mpz_class> &A, const std::vector<mpz_class> &b, int n) {
  const std::size_t N = static_cast<std::size_t>(n);
  std::vector<mpz_class> rows(N, 0), cols(N, 0);
  for (std::size_t i = 0; i < N; ++i)
    for (std::size_t j = 0; j < N; ++j) {
      const mpz_class s = A[i * N + j] * A[i * N + j];
      rows[i] += s;
      cols[j] += s;
    }
  mpz_class b2 = 0;
  for (const auto &v : b) b2 += v * v;
  const mpz_class cprod = product(cols), rprod = product(rows);
  SolutionBounds s;
  s.det_bound = ceil_sqrt(std::min(rprod, cprod));
  // det A_i <= |b| times the other columns' norms: at most |b| prod / min.
  mpz_class cmin = cols.empty() ? mpz_class(1) : cols[0];
  for (const auto &c : cols) cmin = std::min(cmin, c);
  s.numerator_bound = cmin == 0 ? mpz_class(0) : ceil_sqrt(b2 * (cprod / cmin));
  return s;
}

int lifting_steps(const SolutionBounds &bounds, std::uint64_t p) {
  const mpz_class need = 2 * bounds.numerator_bound * bounds.det_bound;
  mpz_class m = 1;
  int k = 0;
  while (m <= need) {
    m *= static_cast<unsigned long>(p);
    ++k;
  }
  return k;
}

DixonSolution dixon_solve(const std::vector<mpz_class> &A, const std::vector<mpz_class> &b, int n,
                          std::uint64_t p) {
  DixonSolution sol;
  const std::size_t N = static_cast<std::size_t>(n);
  Words U, W;
  if (!factor_mod_p(A, n, p, U, W)) return sol;
  const SolutionBounds bounds = solution_bounds(A, b, n);
  const int k = lifting_steps(bounds, p);
  const u64 two128 = mul_mod(static_cast<u64>((static_cast<u128>(1) << 64) % p),
                             static_cast<u64>((static_cast<u128>(1) << 64) % p), p);
  // Digit j of x's p-adic expansion: digits[j * N + i].
  Words digits(static_cast<std::size_t>(k) * N), r(N), y(N);
  Residuals res(A, b, N, p);
  for (int j = 0; j < k; ++j) {
    res.residues(r);
    solve_mod_p(U, W, r, N, p, two128, y);
    std::copy(y.begin(), y.end(), digits.begin() + static_cast<std::ptrdiff_t>(j * N));
    if (j + 1 < k) res.lift(y);
  }
  sol.steps = k;
  mpz_class m;
  mpz_ui_pow_ui(m.get_mpz_t(), p, static_cast<unsigned long>(k));
  // One common denominator d: x_i d mod m is reconstructed with numerator
  // bound N d and denominator bound D / d (the full lcm divides det A, so
  // lcm <= D); mostly x_i d is already the integer, read off directly.
  mpz_class d = 1, num, den, half = m / 2;
  std::vector<mpz_class> x(N);
  for (std::size_t i = 0; i < N; ++i) {
    mpz_class xi = 0;
    for (int j = k; j-- > 0;) {
      xi *= static_cast<unsigned long>(p);
      xi += static_cast<unsigned long>(digits[static_cast<std::size_t>(j) * N + i]);
    }
    mpz_class yi = xi * d % m;
    const mpz_class nb = bounds.numerator_bound * d;
    const mpz_class sym = yi > half ? mpz_class(yi - m) : yi;
    if (abs(sym) <= nb) {
      x[i] = sym;  // x_i d, an integer
      continue;
    }
    if (!reconstruct(yi, m, nb, bounds.det_bound / d, num, den)) {
      sol.status = DixonStatus::NoReconstruction;
      return sol;
    }
    // x_i = num / (d den): scale the earlier numerators to the new d.
    for (std::size_t e = 0; e < i; ++e) x[e] *= den;
    d *= den;
    x[i] = num;
  }
  sol.status = DixonStatus::Solved;
  sol.denominator = d;
  sol.numerators = std::move(x);
  return sol;
}

std::vector<mpz_class> random_rhs(int n, int bits, std::uint64_t seed) {
  std::mt19937_64 gen(seed);
  std::vector<mpz_class> b(static_cast<std::size_t>(n));
  for (auto &v : b) {
    v = 0;
    for (int got = 0; got < bits; got += 64) {
      const int take = std::min(64, bits - got);
      const u64 w = take == 64 ? gen() : gen() & ((u64{1} << take) - 1);
      v = (v << take) + static_cast<unsigned long>(w);
    }
  }
  return b;
}

}  // namespace moddet::solve
