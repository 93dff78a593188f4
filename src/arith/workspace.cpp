// Work arrays for the host and vector printing.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "arith/fatal.hpp"
#include "moddet.h"

extern "C" {

UINT64 *array(UINT64 n) { return moddet::detail::alloc_words(n); }

UINT64 *matrix64s(int n) {
  // |n| * |n| fits in 64 bits for every int n; the byte count is checked.
  std::int64_t m = n;
  std::uint64_t side = static_cast<std::uint64_t>(m < 0 ? -m : m);
  std::uint64_t bytes;
  if (__builtin_mul_overflow(side * side, sizeof(UINT64), &bytes) || bytes > SIZE_MAX) return nullptr;
  return static_cast<UINT64 *>(std::malloc(static_cast<std::size_t>(bytes)));
}

void vecprint64s(const UINT64 *V, int n) {
  std::fputc('[', stdout);
  for (int i = 0; i < n; ++i)
    std::printf(i + 1 < n ? "%" PRId64 ", " : "%" PRId64, static_cast<std::int64_t>(V[i]));
  std::fputc(']', stdout);
}

}  // extern "C"
