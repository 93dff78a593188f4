// Products modulo a double word and quad-by-double division: by Knuth's
// division (mulmod128, div256), by the 3-by-2 reciprocal (mulrec128,
// rec256), and by GMP's mpn layer (mpn_mul_n + mpn_tdiv_qr) as the peer a
// user would pick. The argument is the shift of the modulus (its leading
// zero bits); all three run on the same operands. The internal kernels run
// inline in the form that runs here beside their portable form.
#include <benchmark/benchmark.h>
#include <gmp.h>

#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "arith/recip2.hpp"
#include "moddet.h"
#include "support/words.hpp"

namespace {

using moddet_test::u128;
constexpr size_t kLen = 1 << 12;
static_assert(sizeof(mp_limb_t) == sizeof(UINT64), "64-bit GMP limbs");

struct Operands {
  UINT64 d[2];
  RECIP R;
  std::vector<UINT64> a, b;  // kLen reduced double words each, (lo, hi)
  std::vector<UINT64> u;     // kLen quad words with u[2..3] < D
};

u128 make(UINT64 lo, UINT64 hi) { return (static_cast<u128>(hi) << 64) | lo; }

// Operands for a modulus 2^64 <= D < 2^128 with `shift` leading zero bits.
const Operands &operands(int shift) {
  static std::map<int, Operands> cache;
  auto it = cache.find(shift);
  if (it != cache.end()) return it->second;
  std::mt19937_64 gen(20240601u + static_cast<unsigned>(shift));
  Operands o;
  const UINT64 top = UINT64{1} << (63 - shift);
  o.d[1] = (gen() & (top - 1)) | top;
  o.d[0] = gen();
  o.R = recip2(o.d);
  const u128 D = make(o.d[0], o.d[1]);
  o.a.resize(2 * kLen);
  o.b.resize(2 * kLen);
  o.u.resize(4 * kLen);
  for (size_t i = 0; i < kLen; ++i) {
    const u128 x = make(gen(), gen()) % D, y = make(gen(), gen()) % D, h = make(gen(), gen()) % D;
    o.a[2 * i] = static_cast<UINT64>(x);
    o.a[2 * i + 1] = static_cast<UINT64>(x >> 64);
    o.b[2 * i] = static_cast<UINT64>(y);
    o.b[2 * i + 1] = static_cast<UINT64>(y >> 64);
    o.u[4 * i] = gen();
    o.u[4 * i + 1] = gen();
    o.u[4 * i + 2] = static_cast<UINT64>(h);
    o.u[4 * i + 3] = static_cast<UINT64>(h >> 64);
  }
  return cache.emplace(shift, std::move(o)).first->second;
}

void items(benchmark::State &state) {
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kLen));
}

// ---- a * b mod D ----

void BM_mulmod128(benchmark::State &state) {
  const Operands &o = operands(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    UINT64 acc = 0, r[2];
    for (size_t i = 0; i < kLen; ++i) {
      mulmod128(r, &o.a[2 * i], &o.b[2 * i], o.d);
      acc ^= r[0] ^ r[1];
    }
    benchmark::DoNotOptimize(acc);
  }
  items(state);
}

void BM_mulrec128(benchmark::State &state) {
  const Operands &o = operands(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    UINT64 acc = 0, r[2];
    for (size_t i = 0; i < kLen; ++i) {
      mulrec128(r, &o.a[2 * i], &o.b[2 * i], o.R);
      acc ^= r[0] ^ r[1];
    }
    benchmark::DoNotOptimize(acc);
  }
  items(state);
}

void BM_mulrec128i(benchmark::State &state) {
  const Operands &o = operands(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    UINT64 acc = 0;
    for (size_t i = 0; i < kLen; ++i) {
      const UINT128W r = mulrec128i(o.a[2 * i], o.a[2 * i + 1], o.b[2 * i], o.b[2 * i + 1], o.R);
      acc ^= r.lo ^ r.hi;
    }
    benchmark::DoNotOptimize(acc);
  }
  items(state);
}

// The kernel behind mulrec128, inline, in form K.
template <class K>
void mulrem_kernel(benchmark::State &state) {
  namespace md = moddet::detail;
  const Operands &o = operands(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    UINT64 acc = 0;
    for (size_t i = 0; i < kLen; ++i) {
      const UINT64 *a = &o.a[2 * i], *b = &o.b[2 * i];
      const md::u128 r = md::mulrem_2x2<K>(md::make_u128(a[1], a[0]), md::make_u128(b[1], b[0]), o.R);
      acc ^= static_cast<UINT64>(r) ^ static_cast<UINT64>(r >> 64);
    }
    benchmark::DoNotOptimize(acc);
  }
  items(state);
}
void BM_mulrem_2x2(benchmark::State &state) { mulrem_kernel<moddet::detail::Fast>(state); }
void BM_mulrem_2x2_portable(benchmark::State &state) { mulrem_kernel<moddet::detail::Portable>(state); }

// The peer: a 2x2-limb product and a 4-by-2-limb division.
void BM_gmp_mul_n_tdiv_qr(benchmark::State &state) {
  const Operands &o = operands(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    UINT64 acc = 0;
    mp_limb_t p[4], q[3], r[2];
    for (size_t i = 0; i < kLen; ++i) {
      mpn_mul_n(p, &o.a[2 * i], &o.b[2 * i], 2);
      mpn_tdiv_qr(q, r, 0, p, 4, o.d, 2);
      acc ^= r[0] ^ r[1];
    }
    benchmark::DoNotOptimize(acc);
  }
  items(state);
}

// ---- floor(u / D) and u mod D, in place ----

// Baseline: the copy of the dividend that the in-place routines need.
void BM_copy256(benchmark::State &state) {
  const Operands &o = operands(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    UINT64 acc = 0, w[4];
    for (size_t i = 0; i < kLen; ++i) {
      std::memcpy(w, &o.u[4 * i], sizeof w);
      benchmark::DoNotOptimize(w);
      acc ^= w[0] ^ w[3];
    }
    benchmark::DoNotOptimize(acc);
  }
  items(state);
}

void BM_div256(benchmark::State &state) {
  const Operands &o = operands(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    UINT64 acc = 0, w[4];
    for (size_t i = 0; i < kLen; ++i) {
      std::memcpy(w, &o.u[4 * i], sizeof w);
      div256(w, o.d);
      acc ^= w[0] ^ w[1] ^ w[2] ^ w[3];
    }
    benchmark::DoNotOptimize(acc);
  }
  items(state);
}

void BM_rec256(benchmark::State &state) {
  const Operands &o = operands(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    UINT64 acc = 0, w[4];
    for (size_t i = 0; i < kLen; ++i) {
      std::memcpy(w, &o.u[4 * i], sizeof w);
      rec256(w, o.R);
      acc ^= w[0] ^ w[1] ^ w[2] ^ w[3];
    }
    benchmark::DoNotOptimize(acc);
  }
  items(state);
}

// The kernel behind rec256, inline, in form K.
template <class K>
void divrem_kernel(benchmark::State &state) {
  namespace md = moddet::detail;
  const Operands &o = operands(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    UINT64 acc = 0;
    for (size_t i = 0; i < kLen; ++i) {
      const md::Quad a = md::load_4(&o.u[4 * i]);
      UINT64 q1, q0;
      const md::u128 r = md::divrem_4by2<K>(a, o.R, q1, q0);
      acc ^= q0 ^ q1 ^ static_cast<UINT64>(r) ^ static_cast<UINT64>(r >> 64);
    }
    benchmark::DoNotOptimize(acc);
  }
  items(state);
}
void BM_divrem_4by2(benchmark::State &state) { divrem_kernel<moddet::detail::Fast>(state); }
void BM_divrem_4by2_portable(benchmark::State &state) { divrem_kernel<moddet::detail::Portable>(state); }

void BM_gmp_tdiv_qr(benchmark::State &state) {
  const Operands &o = operands(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    UINT64 acc = 0;
    mp_limb_t q[3], r[2];
    for (size_t i = 0; i < kLen; ++i) {
      mpn_tdiv_qr(q, r, 0, &o.u[4 * i], 4, o.d, 2);
      acc ^= q[0] ^ q[1] ^ r[0] ^ r[1];
    }
    benchmark::DoNotOptimize(acc);
  }
  items(state);
}

// recip2 is paid once per modulus.
void BM_recip2(benchmark::State &state) {
  const Operands &o = operands(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    UINT64 d[2] = {o.d[0], o.d[1]};
    benchmark::DoNotOptimize(d);
    benchmark::DoNotOptimize(recip2(d));
  }
}

#define SHIFTS ->Arg(0)->Arg(1)->Arg(32)->Arg(63)
BENCHMARK(BM_mulmod128) SHIFTS;
BENCHMARK(BM_mulrec128) SHIFTS;
BENCHMARK(BM_mulrec128i) SHIFTS;
BENCHMARK(BM_mulrem_2x2) SHIFTS;
BENCHMARK(BM_mulrem_2x2_portable) SHIFTS;
BENCHMARK(BM_gmp_mul_n_tdiv_qr) SHIFTS;
BENCHMARK(BM_copy256) SHIFTS;
BENCHMARK(BM_div256) SHIFTS;
BENCHMARK(BM_rec256) SHIFTS;
BENCHMARK(BM_divrem_4by2) SHIFTS;
BENCHMARK(BM_divrem_4by2_portable) SHIFTS;
BENCHMARK(BM_gmp_tdiv_qr) SHIFTS;
BENCHMARK(BM_recip2) SHIFTS;

}  // namespace

BENCHMARK_MAIN();
