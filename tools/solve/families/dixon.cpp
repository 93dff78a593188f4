#include "solve/families/dixon.hpp"

#include <algorithm>
#include <cstddef>
#include <random>

#include "moddet.h"
#include "solve/base/bounds.hpp"
#include "solve/base/modular.hpp"
#include "solve/families/dixon_kernels.hpp"

namespace moddet::solve {

namespace {

using Words = std::vector<u64>;
using i32 = std::int32_t;
__extension__ typedef __int128 i128;

// x mod p in [0, p) for any integer x.
u64 residue(const mpz_class &x, u64 p) { return mpz_fdiv_ui(x.get_mpz_t(), p); }

// sum a[j] x[j] mod p with one reduction: products below 2^126 summed in 128
// bits, the carries counted apart; four sums for four independent chains.
// Requires residues, len < 2^62.
u64 dot_mod(const u64 *a, const u64 *x, std::size_t len, u64 p, u64 two128) {
  u128 acc[4] = {0, 0, 0, 0};
  u64 carries = 0;
  std::size_t j = 0;
  for (; j + 4 <= len; j += 4)
    for (int l = 0; l < 4; ++l) {
      const u128 t = static_cast<u128>(a[j + l]) * x[j + l];
      acc[l] += t;
      carries += acc[l] < t;
    }
  for (; j < len; ++j) {
    const u128 t = static_cast<u128>(a[j]) * x[j];
    acc[0] += t;
    carries += acc[0] < t;
  }
  u64 r = 0;
  for (const u128 v : acc) r = add_mod(r, static_cast<u64>(v % p), p);
  return add_mod(mul_mod(carries % p, two128, p), r, p);
}

// P A = L U modulo p: det64s leaves U (unit upper triangular) in its copy of
// A; then L = P A U^{-1}, row by row, and since L is lower triangular with a
// non-zero diagonal, the last non-zero entry of row r of A U^{-1} sits in
// column perm[r], its row of L.
class LuModP {
 public:
  // False when A is singular mod p. det A mod p in det.
  bool factor(const std::vector<mpz_class> &A, std::size_t N, u64 p, u64 &det) {
    N_ = N;
    p_ = p;
    const u64 r64 = static_cast<u64>((static_cast<u128>(1) << 64) % p);
    two128_ = mul_mod(r64, r64, p);
    Words a(N * N);
    for (std::size_t i = 0; i < N * N; ++i) a[i] = residue(A[i], p);
    U_ = a;
    det = det64s(U_.data(), static_cast<int>(N), p);
    if (det == 0) return false;
    Words Ut(N * N);  // U's columns as rows, for the dot products
    for (std::size_t i = 0; i < N; ++i)
      for (std::size_t j = 0; j < N; ++j) Ut[j * N + i] = U_[i * N + j];
    L_.assign(N * N, 0);
    row_of_.assign(N, N);
    Words x(N);
    for (std::size_t r = 0; r < N; ++r) {
      // x U = a_r: x_j = a_rj - sum_{k<j} x_k U_kj.
      std::size_t last = N;
      for (std::size_t j = 0; j < N; ++j) {
        x[j] = sub_mod(a[r * N + j], dot_mod(x.data(), &Ut[j * N], j, p, two128_), p);
        if (x[j] != 0) last = j;
      }
      if (last == N || row_of_[last] != N) return false;  // cannot happen for a non-singular A
      row_of_[last] = r;
      std::copy(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(last + 1), L_.begin() + static_cast<std::ptrdiff_t>(last * N));
    }
    inv_diag_.resize(N);
    for (std::size_t i = 0; i < N; ++i) inv_diag_[i] = inv_mod(L_[i * N + i], p);
    return true;
  }

  // y <- A^{-1} r mod p: L z = P r downwards, then U y = z upwards.
  void solve(const Words &r, Words &y) const {
    const std::size_t N = N_;
    for (std::size_t i = 0; i < N; ++i)
      y[i] = mul_mod(sub_mod(r[row_of_[i]], dot_mod(&L_[i * N], y.data(), i, p_, two128_), p_), inv_diag_[i], p_);
    for (std::size_t i = N; i-- > 0;)
      y[i] = sub_mod(y[i], dot_mod(&U_[i * N + i + 1], &y[i + 1], N - i - 1, p_, two128_), p_);
  }

 private:
  std::size_t N_ = 0;
  u64 p_ = 0, two128_ = 0;
  Words U_, L_, inv_diag_;
  std::vector<std::size_t> row_of_;  // row_of_[i]: the row of A that is row i of L
};

int bit_length(const mpz_class &x) { return x == 0 ? 0 : static_cast<int>(mpz_sizeinbase(x.get_mpz_t(), 2)); }

// x as a 128-bit integer from its limbs, no allocation. Requires |x| < 2^127.
i128 to_i128(const mpz_class &x) {
  static_assert(sizeof(mp_limb_t) == 8);
  const mpz_srcptr z = x.get_mpz_t();
  const u128 a = (static_cast<u128>(mpz_getlimbn(z, 1)) << 64) | mpz_getlimbn(z, 0);
  const i128 v = static_cast<i128>(a);
  return mpz_sgn(z) < 0 ? -v : v;
}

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
        // y < 2^63: each product one signed 64 x 64 multiplication.
        i128 s0 = r128_[i], s1 = 0;
        const i64 *row = &a64_[i * N_];
        std::size_t j = 0;
        for (; j + 2 <= N_; j += 2) {
          s0 -= static_cast<i128>(row[j]) * static_cast<i64>(y[j]);
          s1 -= static_cast<i128>(row[j + 1]) * static_cast<i64>(y[j + 1]);
        }
        if (j < N_) s0 -= static_cast<i128>(row[j]) * static_cast<i64>(y[j]);
        r128_[i] = (s0 + s1) / static_cast<i128>(p_);
      } else {
        mpz_class &r = rz_[i];
        for (std::size_t j = 0; j < N_; ++j) mpz_submul_ui(r.get_mpz_t(), A_[i * N_ + j].get_mpz_t(), y[j]);
        mpz_divexact_ui(r.get_mpz_t(), r.get_mpz_t(), p_);
      }
    }
  }

 private:
  const std::vector<mpz_class> &A_;
  std::size_t N_;
  u64 p_;
  bool small_;
  std::vector<i64> a64_;
  std::vector<i128> r128_;
  std::vector<mpz_class> rz_;
};

int ceil_log2(std::size_t n) {
  int e = 0;
  while ((std::size_t{1} << e) < n) ++e;
  return e;
}

// The lifting with a digit prime p < 2^digit_bits(n): A^{-1} mod p explicit
// (Gauss-Jordan in doubles), each digit y = C r mod p from 32-bit words, and
// the residual r <- (r - A y) / p from A's entries in balanced limbs of w
// bits, |limb| <= 2^(w-1), the n-term sums of limb x digit exact in 64 bits;
// r in 128 bits, divided by p as a product by p's inverse mod 2^128.
class SmallDigitLift {
 public:
  // w is the widest limb whose sums stay within 2^63, at most 30 bits.
  static int limb_bits(std::size_t N, int digit) { return std::min(30, 64 - digit - ceil_log2(N)); }

  // False when the entries or b are too wide for 128-bit residuals.
  static bool fits(const std::vector<mpz_class> &A, const std::vector<mpz_class> &b, std::size_t N,
                   int digit) {
    int abits = 0, bbits = 0;
    for (const auto &a : A) abits = std::max(abits, bit_length(a));
    for (const auto &v : b) bbits = std::max(bbits, bit_length(v));
    // |r| <= |b| + 2 n |A| and |A y| <= n |A| p, below 2^126.
    return abits + digit + ceil_log2(N) + 2 <= 126 && bbits <= 124;
  }

  SmallDigitLift(const std::vector<mpz_class> &A, const std::vector<mpz_class> &b, std::size_t N, u64 p)
      : k_(dixon_kernels()), N_(N), p_(p), pd_(static_cast<double>(p)), pinv_(1.0 / static_cast<double>(p)) {
    int digit = 0;
    while ((u64{1} << digit) <= p) ++digit;
    w_ = limb_bits(N, digit);
    int abits = 1;
    for (const auto &a : A) abits = std::max(abits, bit_length(a));
    limbs_ = (abits + 1 + w_ - 1) / w_;  // balanced digits reach (2^(w L) - 1) / 2 >= |a|
    // A's entries in limbs: the low ones in 32 bits, row i, limb l at
    // ((i * (L - 1) + l) * N); the top one as narrow as its values allow.
    const std::size_t low = static_cast<std::size_t>(limbs_ - 1);
    Al_.assign(N * N * low, 0);
    std::vector<i32> top(N * N);
    amod_.resize(N * N);
    two64_ = static_cast<u64>((static_cast<u128>(1) << 64) % p);
    i32 widest = 0;
    for (std::size_t i = 0; i < N; ++i)
      for (std::size_t j = 0; j < N; ++j) {
        i128 a = to_i128(A[i * N + j]);
        amod_[i * N + j] = static_cast<double>(residue128(a));
        for (std::size_t l = 0; l < low; ++l) {
          // The low w bits as a signed number: the balanced digit in [-2^(w-1), 2^(w-1)).
          const i128 d = static_cast<i128>(static_cast<u128>(a) << (128 - w_)) >> (128 - w_);
          a = (a - d) >> w_;
          Al_[(i * low + l) * N + j] = static_cast<i32>(d);
        }
        top[i * N + j] = static_cast<i32>(a);  // |a| <= 2^(w-1) now
        widest = std::max(widest, a < 0 ? static_cast<i32>(-a) : static_cast<i32>(a));
      }
    if (widest < 128) {
      top8_.assign(top.begin(), top.end());
    } else if (widest < 32768) {
      top16_.assign(top.begin(), top.end());
    } else {
      top32_ = std::move(top);
    }
    r_.resize(N);
    for (std::size_t i = 0; i < N; ++i) r_[i] = to_i128(b[i]);
    u128 inv = p;  // p odd: p * p = 1 mod 8, and each step doubles the bits
    for (int e = 0; e < 6; ++e) inv *= 2 - static_cast<u128>(p) * inv;
    pinv128_ = inv;
    sums_.resize(N * low);
    tops_.resize(N);
  }

  // C = A^{-1} mod p by Gauss-Jordan with row exchanges, undone on the
  // columns at the end. False when A is singular mod p; det A mod p in det.
  bool invert(u64 &det) {
    const std::size_t N = N_;
    std::vector<double> a = std::move(amod_);
    std::vector<std::size_t> swapped(N);
    det = 1;
    for (std::size_t k = 0; k < N; ++k) {
      std::size_t r = k;
      while (r < N && a[r * N + k] == 0) ++r;
      if (r == N) {
        det = 0;
        return false;
      }
      swapped[k] = r;
      if (r != k) {
        std::swap_ranges(&a[r * N], &a[r * N] + N, &a[k * N]);
        det = p_ - det;
      }
      double *pivot = &a[k * N];
      const u64 pk = static_cast<u64>(pivot[k]);
      det = mul_mod(det, pk, p_);
      pivot[k] = 1;
      k_.scale(pivot, static_cast<double>(inv_mod(pk, p_)), pd_, pinv_, N);
      for (std::size_t i = 0; i < N; ++i) {
        double *row = &a[i * N];
        if (i == k || row[k] == 0) continue;
        const double g = pd_ - row[k];  // row <- row - f * pivot
        row[k] = 0;
        k_.add_multiple(row, pivot, g, pd_, pinv_, N);
      }
    }
    for (std::size_t k = N; k-- > 0;)
      if (swapped[k] != k)
        for (std::size_t i = 0; i < N; ++i) std::swap(a[i * N + k], a[i * N + swapped[k]]);
    C_.resize(N * N);
    for (std::size_t i = 0; i < N * N; ++i) C_[i] = static_cast<std::uint32_t>(a[i]);
    return true;
  }

  // The next digit y = A^{-1} r mod p, and r <- (r - A y) / p when more follow.
  void step(Words &y, bool more) {
    const std::size_t N = N_;
    rmod_.resize(N);
    for (std::size_t i = 0; i < N; ++i) rmod_[i] = static_cast<std::uint32_t>(residue128(r_[i]));
    cy_.resize(N);
    k_.mat_vec_u32(C_.data(), rmod_.data(), N, N, cy_.data());
    yi_.resize(N);
    for (std::size_t i = 0; i < N; ++i) {
      y[i] = cy_[i] % p_;
      yi_[i] = static_cast<i32>(y[i]);
    }
    if (!more) return;
    const std::size_t low = static_cast<std::size_t>(limbs_ - 1);
    if (low > 0) k_.mat_vec_i32(Al_.data(), yi_.data(), N * low, N, sums_.data());
    if (!top8_.empty()) {
      k_.mat_vec_i8(top8_.data(), yi_.data(), N, N, tops_.data());
    } else if (!top16_.empty()) {
      k_.mat_vec_i16(top16_.data(), yi_.data(), N, N, tops_.data());
    } else {
      k_.mat_vec_i32(top32_.data(), yi_.data(), N, N, tops_.data());
    }
    for (std::size_t i = 0; i < N; ++i) {
      i128 s = tops_[i];
      for (std::size_t l = low; l-- > 0;) s = s * (static_cast<i128>(1) << w_) + sums_[i * low + l];
      // Exact: p divides r - A y, so the product by p^{-1} mod 2^128 is the quotient.
      r_[i] = static_cast<i128>(static_cast<u128>(r_[i] - s) * pinv128_);
    }
  }

 private:
  u64 residue128(i128 x) const {
    const u128 a = static_cast<u128>(x < 0 ? -x : x);
    const u64 m = add_mod(mul_mod(static_cast<u64>(a >> 64) % p_, two64_, p_), static_cast<u64>(a) % p_, p_);
    return x < 0 && m != 0 ? p_ - m : m;
  }

  const DixonKernels &k_;
  std::size_t N_;
  u64 p_;
  double pd_, pinv_;
  int w_ = 0, limbs_ = 0;
  u128 pinv128_ = 0;
  u64 two64_ = 0;
  std::vector<double> amod_;  // A mod p, until invert()
  std::vector<i32> Al_, top32_;
  std::vector<std::int16_t> top16_;
  std::vector<std::int8_t> top8_;
  std::vector<std::uint32_t> C_, rmod_;
  std::vector<i128> r_;
  std::vector<u64> cy_;
  std::vector<i32> yi_;
  std::vector<i64> sums_, tops_;
};

// sum_j digit(j) p^j for j < len, by halves: quasi-linear where one digit at
// a time is quadratic. pow[e] caches p^(2^e).
template <class Digit>
mpz_class from_digits(Digit digit, int begin, int len, std::vector<mpz_class> &pow, u64 p) {
  if (len <= 8) {
    mpz_class x = 0;
    for (int j = begin + len; j-- > begin;) {
      x *= static_cast<unsigned long>(p);
      x += static_cast<unsigned long>(digit(j));
    }
    return x;
  }
  int e = 0;
  while ((2 << e) < len) ++e;  // 2^e < len <= 2^(e+1)
  while (pow.size() <= static_cast<std::size_t>(e)) {
    if (pow.empty()) {
      pow.emplace_back(static_cast<unsigned long>(p));
    } else {
      pow.push_back(pow.back() * pow.back());
    }
  }
  const int h = 1 << e;
  return from_digits(digit, begin, h, pow, p) + from_digits(digit, begin + h, len - h, pow, p) * pow[static_cast<std::size_t>(e)];
}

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
  const auto [rows, cols] = squared_line_norms(A, static_cast<std::size_t>(n));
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

int dixon_digit_bits(int n) {
  return std::min(26, (64 - ceil_log2(static_cast<std::size_t>(std::max(n, 1)))) / 2);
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

namespace {

// The first k digits of x = A^{-1} b in p-adic form, on_digit(j, y) with y
// the n digits j of x; false (sol.status set, sol.det_residue too) when A is
// singular mod p or the vector lifting cannot hold the entries.
template <class OnDigit>
bool lift_digits(const std::vector<mpz_class> &A, const std::vector<mpz_class> &b, std::size_t N, u64 p,
                 int k, OnDigit on_digit, DixonSolution &sol) {
  Words y(N);
  if (p >> dixon_digit_bits(static_cast<int>(N)) == 0) {
    if (!SmallDigitLift::fits(A, b, N, dixon_digit_bits(static_cast<int>(N)))) {
      sol.status = DixonStatus::TooWide;
      return false;
    }
    SmallDigitLift lift(A, b, N, p);
    if (!lift.invert(sol.det_residue)) return false;
    for (int j = 0; j < k; ++j) {
      lift.step(y, j + 1 < k);
      on_digit(j, y);
    }
  } else {
    LuModP lu;
    if (!lu.factor(A, N, p, sol.det_residue)) return false;
    Words r(N);
    Residuals res(A, b, N, p);
    for (int j = 0; j < k; ++j) {
      res.residues(r);
      lu.solve(r, y);
      on_digit(j, y);
      if (j + 1 < k) res.lift(y);
    }
  }
  sol.steps = k;
  return true;
}

// An on_digit that keeps every digit, digits[j * n + i] digit j of x_i.
auto keep_digits(Words &digits, std::size_t N, int k) {
  digits.assign(static_cast<std::size_t>(k) * N, 0);
  return [&digits, N](int j, const Words &y) {
    std::copy(y.begin(), y.end(), digits.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(j) * N));
  };
}

}  // namespace

DixonSolution dixon_solve(const std::vector<mpz_class> &A, const std::vector<mpz_class> &b, int n,
                          std::uint64_t p) {
  DixonSolution sol;
  const std::size_t N = static_cast<std::size_t>(n);
  const SolutionBounds bounds = solution_bounds(A, b, n);
  const int k = lifting_steps(bounds, p);
  Words digits;
  if (!lift_digits(A, b, N, p, k, keep_digits(digits, N, k), sol)) return sol;
  mpz_class m;
  mpz_ui_pow_ui(m.get_mpz_t(), p, static_cast<unsigned long>(k));
  // One common denominator d: x_i d mod m is reconstructed with numerator
  // bound N d and denominator bound D / d (the full lcm divides det A, so
  // lcm <= D); mostly x_i d is already the integer, read off directly.
  mpz_class d = 1, num, den, half = m / 2;
  std::vector<mpz_class> pow;
  std::vector<mpz_class> x(N);
  for (std::size_t i = 0; i < N; ++i) {
    const mpz_class xi =
        from_digits([&](int j) { return digits[static_cast<std::size_t>(j) * N + i]; }, 0, k, pow, p);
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

DixonSolution dixon_divisor(const std::vector<mpz_class> &A, const std::vector<mpz_class> &b, int n,
                            std::uint64_t p, std::uint64_t seed) {
  DixonSolution sol;
  const std::size_t N = static_cast<std::size_t>(n);
  std::mt19937_64 gen(seed);
  std::vector<u64> c(N);
  u64 csum = 0;
  for (u64 &v : c) csum += v = (gen() >> 48) | 1;  // in [1, 2^16)
  // u = sum c_i x_i = (sum c_i det A_i) / det A: numerator within csum N.
  SolutionBounds bounds = solution_bounds(A, b, n);
  bounds.numerator_bound *= static_cast<unsigned long>(csum);
  const int k = lifting_steps(bounds, p);
  // From the vector lifting u's digits, sum c_i y_i, one word each (from_digits
  // takes any word a digit): c_i y_i < 2^16 p, n of them below 2^64 as
  // n p^2 < 2^64 and p > 2^16. From the scalar one, every digit, and u from the x_i.
  const bool small = p >> dixon_digit_bits(n) == 0;
  Words digits, combined(small ? static_cast<std::size_t>(k) : 0);
  const bool lifted = small ? lift_digits(A, b, N, p, k,
                                          [&](int j, const Words &y) {
                                            u64 s = 0;
                                            for (std::size_t i = 0; i < N; ++i) s += c[i] * y[i];
                                            combined[static_cast<std::size_t>(j)] = s;
                                          },
                                          sol)
                            : lift_digits(A, b, N, p, k, keep_digits(digits, N, k), sol);
  if (!lifted) return sol;
  mpz_class u;
  std::vector<mpz_class> pow;
  if (small) {
    u = from_digits([&](int j) { return combined[static_cast<std::size_t>(j)]; }, 0, k, pow, p);
  } else {
    u = 0;
    for (std::size_t i = 0; i < N; ++i)
      u += from_digits([&](int j) { return digits[static_cast<std::size_t>(j) * N + i]; }, 0, k, pow, p) *
           static_cast<unsigned long>(c[i]);
  }
  mpz_class m, num, den;
  mpz_ui_pow_ui(m.get_mpz_t(), p, static_cast<unsigned long>(k));
  u %= m;
  if (!reconstruct(u, m, bounds.numerator_bound, bounds.det_bound, num, den)) {
    sol.status = DixonStatus::NoReconstruction;
    return sol;
  }
  sol.status = DixonStatus::Solved;
  sol.denominator = den;
  return sol;
}

std::uint64_t dixon_digit_prime(int n, std::uint64_t seed) {
  const int bits = dixon_digit_bits(n);
  std::mt19937_64 gen(seed);
  for (;;) {
    // Odd, in [2^bits - 2^(bits-6), 2^bits): nearly bits bits a digit.
    const u64 c = (gen() >> (70 - bits)) | (u64{63} << (bits - 6)) | 1;
    if (is_prime(c)) return c;
  }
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
