// The one fatal path and the allocator that stops through it.
#include "arith/fatal.hpp"

#include <cstdio>
#include <cstdlib>

namespace moddet::detail {

void fatal(const char *line) {
  std::fputs(line, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  std::exit(1);
}

std::uint64_t *alloc_words(std::uint64_t n) {
  std::uint64_t bytes;
  void *block = __builtin_mul_overflow(n, sizeof(std::uint64_t), &bytes)
                    ? nullptr
                    : std::malloc(static_cast<std::size_t>(bytes));
  if (block == nullptr) fatal(kOutOfMemory);
  return static_cast<std::uint64_t *>(block);
}

void free_words(std::uint64_t *block) noexcept { std::free(block); }

}  // namespace moddet::detail
