#include "solve/base/decimal.hpp"

#include <string>
#include <vector>

#include "solve/base/interrupt.hpp"

namespace moddet::solve {

namespace {

// Pieces of at most kLeaf digits go to GMP whole; above that the text splits
// into a high part and kLeaf * 2^j low digits, so that only the powers
// 10^(kLeaf * 2^j) are needed, each squared from the one before.
constexpr std::size_t kLeaf = 4096;

class Converter {
 public:
  bool convert(std::string_view d, mpz_class &v) {
    if (interrupt_signal() != 0) return false;
    if (d.size() <= kLeaf) {
      v.set_str(std::string(d), 10);
      return true;
    }
    std::size_t j = 0;
    while (kLeaf << (j + 1) < d.size()) ++j;
    const std::size_t low = kLeaf << j;
    mpz_class hi, lo;
    if (!convert(d.substr(0, d.size() - low), hi) || !convert(d.substr(d.size() - low), lo)) return false;
    v = hi * power(j) + lo;
    return true;
  }

 private:
  const mpz_class &power(std::size_t j) {
    if (powers_.empty()) {
      powers_.emplace_back();
      mpz_ui_pow_ui(powers_[0].get_mpz_t(), 10, kLeaf);
    }
    while (powers_.size() <= j) powers_.push_back(powers_.back() * powers_.back());
    return powers_[j];
  }
  std::vector<mpz_class> powers_;
};

}  // namespace

bool decimal_value(std::string_view digits, mpz_class &v) {
  const bool negative = !digits.empty() && digits.front() == '-';
  if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
  if (!Converter().convert(digits, v)) return false;
  if (negative) v = -v;
  return true;
}

}  // namespace moddet::solve
