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

// Dense matrices (--matrix dense, moddet.det). The library's dense determinant
// takes n * n <= 2^31 words; in practice the input's size bounds the order
// first (a 64 MiB text holds at most order 5792).
inline constexpr int kMaxDenseOrder = 46340;
// The degree of an entry in each variable, and so every exponent of a
// non-constant base: the determinant's degree bounds stay below order * 4096.
inline constexpr int kMaxEntryDegree = 4096;
// An exponent, also of an integer (2^e has e bits).
inline constexpr unsigned long kMaxExponent = 1ul << 31;
// Parentheses and exponents nested in one entry (the parser recurses).
inline constexpr int kMaxNesting = 200;
// The entries read so far and the product or power being formed, in 64-bit
// words (512 MiB): one that could pass it is refused before it is formed.
inline constexpr unsigned long kMaxExpandedWords = 1ul << 26;
// The limb products of expanding them (a product of polynomials with s and t
// terms of at most k and l limbs counts s * t * (k + 1) * (l + 1)): about ten
// seconds, so that no input keeps the parser busy for long.
inline constexpr unsigned long kMaxExpansionWork = 1ul << 34;
// The result's coefficient bound, in bits: about a million primes of 62 bits
// and their remaindering. A problem whose bound passes it is refused before
// it is planned, and an integer power that passes it before it is formed.
inline constexpr unsigned long kMaxBoundBits = 1ul << 26;
inline constexpr char kBoundTooLarge[] =
    "the result could have coefficients of more than 2^26 bits (over a million primes): more than "
    "this program takes";
// The evaluations of one prime that a dense matrix's degree bounds may ask
// for: as many as the largest symmetric Toeplitz problem's. In three or more
// variables they are the lower set of the degree bounds; a result has at most
// this many terms, as the dense scheme gives one coefficient per point.
inline constexpr long kMaxEvaluations = static_cast<long>(kMaxOrder + 1) * (kMaxOrder + 1);
// The distinct variables of a matrix's entries (or a generator's): exponent
// vectors, points and keys have one coordinate each.
inline constexpr std::size_t kMaxVariables = 256;

}  // namespace moddet::solve
