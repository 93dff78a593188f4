/*
 * Turns integers and strings into words for the hasher, a length ahead of the data, so that
 * adjacent values cannot run together.
 */
#include "solve/base/hash.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

namespace moddet::solve {

void Hasher::add(const mpz_class &v) {
  const std::size_t words = (mpz_sizeinbase(v.get_mpz_t(), 2) + 63) / 64;
  std::vector<u64> mag(words, 0);
  std::size_t n = 0;
  mpz_export(mag.data(), &n, -1, 8, 0, 0, v.get_mpz_t());
  add(static_cast<u64>(sgn(v) + 1));
  add(n);
  add(std::span<const u64>(mag.data(), n));
}

void Hasher::add(std::string_view s) {
  add(s.size());
  for (std::size_t at = 0; at < s.size(); at += 8) {
    u64 w = 0;
    // A short last piece leaves the rest of w zero; the length added first tells it from real zero
    // bytes.
    std::memcpy(&w, s.data() + at, std::min<std::size_t>(8, s.size() - at));
    add(w);
  }
}

}  // namespace moddet::solve
