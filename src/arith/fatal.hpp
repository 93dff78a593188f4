// The one fatal path and the internal allocator behind array().
#pragma once

#include <cstddef>
#include <cstdint>

namespace moddet::detail {

inline constexpr const char kOutOfMemory[] = "out of memory";
inline constexpr const char kPointsNotDistinct[] = "x coordinates must be distinct";
inline constexpr const char kNotListOrArray[] = "x must be a list or array";

// Writes `line` and a newline to standard output, flushes, exits with status 1.
[[noreturn]] void fatal(const char *line);

// n words from malloc, or the "out of memory" stop; a byte size that overflows
// counts as a failed allocation.
std::uint64_t *alloc_words(std::uint64_t n);

// Releases a block from alloc_words or matrix64s (null is fine).
void free_words(std::uint64_t *block) noexcept;

}  // namespace moddet::detail
