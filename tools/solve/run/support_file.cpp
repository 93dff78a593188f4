/*
 * Turns a support into a flat array of 64-bit words and back, term by term. load() checks the
 * header, then the size, then the checksum, and a mismatch or short read gives nullopt. save()
 * writes the same word order, so a layout change must touch both and raise kVersion.
 */
#include "solve/run/support_file.hpp"

#include <cstdio>
#include <cstring>
#include <vector>

namespace moddet::solve {

namespace {

constexpr u64 kMagic = 0x5053746564646f6du;  // "moddetSP"
constexpr u64 kVersion = 1;
constexpr std::size_t kMaxWords = std::size_t{1} << 32;  // refuses absurd counts before allocating

u64 checksum(std::span<const u64> words) {
  Hasher h(kMagic);
  h.add(words);
  return h.word();
}

}  // namespace

std::optional<Support> SupportFile::load(RunHash key) {
  std::FILE *f = std::fopen(path_.c_str(), "rb");
  if (f == nullptr) return std::nullopt;
  std::vector<u64> w(6);
  std::optional<Support> out;
  // The k == 0 test guards the division, and the bound keeps t * k from overflowing: k = 3 allows
  // t up to 1431655765.
  if (std::fread(w.data(), 8, 6, f) == 6 && w[0] == kMagic && w[1] == kVersion && w[2] == key.lo &&
      w[3] == key.hi && w[4] < 1024 && (w[4] == 0 || w[5] <= kMaxWords / w[4])) {
    const std::size_t k = w[4], t = w[5];
    // Six header words, the exponents and the checksum: k = 3, t = 2 makes 13.
    w.resize(6 + t * k + 1);
    if (std::fread(w.data() + 6, 8, t * k + 1, f) == t * k + 1 &&
        checksum(std::span<const u64>(w).first(w.size() - 1)) == w.back()) {
      Support s(static_cast<int>(k));
      std::vector<Support::Exp> e(k);
      for (std::size_t j = 0; j < t; ++j) {
        for (std::size_t v = 0; v < k; ++v) e[v] = static_cast<Support::Exp>(w[6 + j * k + v]);
        s.push(e);
      }
      out = std::move(s);
    }
  }
  std::fclose(f);
  loaded_ = out.has_value();
  return out;
}

void SupportFile::save(RunHash key, const Support &support) {
  const std::size_t k = static_cast<std::size_t>(support.vars()), t = support.size();
  std::vector<u64> w{kMagic, kVersion, key.lo, key.hi, k, t};
  for (std::size_t j = 0; j < t; ++j)
    for (const Support::Exp e : support[j]) w.push_back(e);
  w.push_back(checksum(w));
  const std::string tmp = path_ + ".tmp";
  std::FILE *f = std::fopen(tmp.c_str(), "wb");
  if (f == nullptr) return;
  const bool ok = std::fwrite(w.data(), 8, w.size(), f) == w.size();
  // Closing comes first because it flushes buffered words and may fail; rename runs only if both
  // succeeded.
  if (std::fclose(f) != 0 || !ok || std::rename(tmp.c_str(), path_.c_str()) != 0) std::remove(tmp.c_str());
}

}  // namespace moddet::solve
