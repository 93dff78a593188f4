// The part of the host's object layout that the library relies on, in one
// place: the header word (length field, type tag), the data-block pointer and
// the decoding of list elements. The library only reads host objects.
#pragma once

#include <bit>
#include <cstdint>

#include "arith/word.hpp"

namespace moddet::detail {

inline constexpr unsigned kTagPolynomial = 17;
inline constexpr unsigned kTagList = 32;
inline constexpr unsigned kTagArray = 40;

// Type tag: bits 32..37 of the header word o[0].
inline unsigned object_tag(const u64 *o) noexcept { return static_cast<unsigned>(o[0] >> 32) & 63u; }

// Length field: bits 0..31 of the header word, as the host's signed 32-bit int.
inline std::int32_t object_length(const u64 *o) noexcept {
  return std::bit_cast<std::int32_t>(static_cast<std::uint32_t>(o[0]));
}

// The data block, whose address the host keeps as the word o[1].
inline const u64 *object_data(const u64 *o) noexcept {
  return reinterpret_cast<const u64 *>(static_cast<std::uintptr_t>(o[1]));
}

// Element k of a list is data word k + 1: word 0 is the block's own header.
inline const u64 *list_elements(const u64 *o) noexcept { return object_data(o) + 1; }

// The point of a list element word e modulo p: e as a signed word, halved with
// truncation toward zero, reduced into 0..p-1. Works on the magnitude
// (at most 2^62) in unsigned arithmetic, so no signed overflow for any e and
// any p != 0.
inline u64 decode_element(u64 e, u64 p) noexcept {
  const i64 v = static_cast<i64>(e) / 2;
  const bool negative = v < 0;
  const u64 mag = negative ? 0 - static_cast<u64>(v) : static_cast<u64>(v);
  const u64 r = mag % p;
  return negative && r != 0 ? p - r : r;
}

}  // namespace moddet::detail
