#include "solve/families/families.hpp"

#include "solve/families/dense.hpp"
#include "solve/families/hankel.hpp"
#include "solve/families/symmetric_toeplitz.hpp"
#include "solve/families/toeplitz.hpp"

namespace moddet::solve {

namespace {

using Parsed = Result<std::shared_ptr<const Problem>>;

Parsed no_semicolon(std::string_view text, const char *family) {
  if (text.find(';') == std::string_view::npos) return std::shared_ptr<const Problem>();
  return Parsed::fail(std::string("';' separates the first column and the first row of --matrix toeplitz; ") +
                      "--matrix " + family + " takes one list");
}

Parsed symmetric(std::string_view text, bool minors) {
  if (Parsed r = no_semicolon(text, "symmetric-toeplitz"); !r) return r;
  Result<SymmetricToeplitz> r = parse_symmetric_toeplitz(text, minors);
  if (!r) return Parsed::fail(r.error(), r.code());
  return std::shared_ptr<const Problem>(std::make_shared<SymmetricToeplitz>(std::move(*r)));
}

Parsed hankel(std::string_view text, bool minors) {
  if (Parsed r = no_semicolon(text, "hankel"); !r) return r;
  return parse_hankel(text, minors);
}

Parsed dense(std::string_view text, bool minors) {
  if (minors) return Parsed::fail("--minors takes a structured family; --matrix dense gives the determinant");
  Result<Dense> r = parse_dense_family(text);
  if (!r) return Parsed::fail(r.error(), r.code());
  return std::shared_ptr<const Problem>(std::make_shared<Dense>(std::move(*r)));
}

const Family kFamilies[] = {
    {"symmetric-toeplitz", kExample, symmetric},
    {"toeplitz", "4,1,0,2,3; 4,2,u,1,w", parse_toeplitz, {"column", "row"}},
    {"hankel", "1,2,6,20,70,u,924,3432,w", hankel, {"sequence", nullptr}},
    {"dense", kDenseExample, dense, {nullptr, nullptr}},
};

}  // namespace

std::span<const Family> families() { return kFamilies; }

const Family *find_family(std::string_view name) {
  for (const Family &f : kFamilies)
    if (name == f.name) return &f;
  return nullptr;
}

std::string family_names(bool with_lists) {
  std::string names;
  for (const Family &f : kFamilies) {
    if (with_lists && f.lists[0] == nullptr) continue;
    if (!names.empty()) names += ", ";
    names += f.name;
  }
  return names;
}

int list_count(const Family &f) { return f.lists[1] != nullptr ? 2 : 1; }

}  // namespace moddet::solve
