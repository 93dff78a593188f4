// Builds host objects for the tests: a header word and a data pointer word
// that lead to a caller-sized data block. The layout is written out here
// independently of the library's own header.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace host_test {

constexpr unsigned kPoly = 17, kList = 32, kArray = 40;
// Bits 38..63 of the header word: the library must ignore them.
constexpr std::uint64_t kHighBits = ~std::uint64_t{0} << 38;

struct HostObject {
  std::vector<std::uint64_t> data;  // the data block
  std::uint64_t obj[2];             // header word, data pointer word

  HostObject(unsigned tag, std::uint32_t length, std::vector<std::uint64_t> block, std::uint64_t high = 0)
      : data(std::move(block)) {
    obj[0] = high | (std::uint64_t{tag} << 32) | length;
    obj[1] = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(data.data()));
  }
  HostObject(const HostObject &) = delete;
  HostObject &operator=(const HostObject &) = delete;
  const std::uint64_t *ptr() const { return obj; }
};

// A list whose elements are `elems`; word 0 of the block is a header of its own.
inline std::vector<std::uint64_t> list_block(const std::vector<std::uint64_t> &elems,
                                             std::uint64_t block_header = 0x0000002000000007u) {
  std::vector<std::uint64_t> b{block_header};
  b.insert(b.end(), elems.begin(), elems.end());
  return b;
}

inline std::uint64_t word_of(std::int64_t v) { return static_cast<std::uint64_t>(v); }

}  // namespace host_test
