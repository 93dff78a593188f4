// The limits of what the program, its MPI form and the Python module accept:
// one table, checked by the parsers and quoted by the help texts.
#pragma once

#include <cstddef>

namespace moddet::solve {

// Keeps a prime's grid within (kMaxOrder + 1)^2 words and the dense
// fallback's m * m within a 32-bit int.
inline constexpr int kMaxOrder = 4096;
inline constexpr int kMaxThreads = 4096;
inline constexpr std::size_t kMaxInputBytes = std::size_t{64} << 20;  // -f FILE, -f -

}  // namespace moddet::solve
