// Consumer built through CMake: a few calls from different families.
#include <moddet.h>

#include <cstdio>
#include <cstring>

// Compares the header's version string with the linked library's and returns 1 if they differ,
// before any arithmetic runs. The calls that follow print small results that can be checked by
// hand.
int main() {
  if (std::strcmp(moddet_version(), MODDET_VERSION_STRING) != 0) {
    std::printf("header %s, library %s\n", MODDET_VERSION_STRING, moddet_version());
    return 1;
  }
  std::printf("version %s\n", moddet_version());

  const UINT64 p63 = 9223372036854775783u;  // 2^63 - 25
  // p63 - 1 is -1 modulo p63, so its square is 1.
  std::printf("mul64s %llu\n", static_cast<unsigned long long>(mul64s(p63 - 1, p63 - 1, p63)));
  std::printf("inv64s %llu\n", static_cast<unsigned long long>(inv64s(3, 7)));

  UINT64 A[9] = {1, 2, 3, 4, 5, 6, 0, 1, 3};
  // The integer determinant is 9 - 24 + 12 = -3, which is 4 mod 7.
  std::printf("det64s %llu\n", static_cast<unsigned long long>(det64s(A, 3, 7)));

  // 2 + 3x + x^2 through the points 1, 2, 3 modulo 101, then evaluated at 10.
  const UINT64 p = 101;
  const UINT64 x[3] = {1, 2, 3};
  UINT64 c[3] = {6, 12, 20};
  UINT64 q[3] = {0, 0, 0};
  NewtonInverses(x, 3, q, p);
  // c goes in as the values and comes back as the coefficients; d then serves as the degree for
  // poleval, where 100 + 30 + 2 = 132 gives 31.
  const int64_t d = NewtonInterp4(x, c, q, 3, c, p);
  std::printf("interp %lld [%llu, %llu, %llu]\n", static_cast<long long>(d),
              static_cast<unsigned long long>(c[0]), static_cast<unsigned long long>(c[1]),
              static_cast<unsigned long long>(c[2]));
  std::printf("poleval %llu\n", static_cast<unsigned long long>(poleval(c, d, 10, p, recip1(p))));
  return 0;
}
