/*
 * Keeps the table that ties each family's name to its example input and its parser, and looks
 * families up in it. Parsers of different result types fit one table because a template wraps each
 * to return a shared Problem.
 */
#include "families.hpp"

#include "dense.hpp"
#include "symmetric_toeplitz.hpp"

namespace moddet::solve {

namespace {

template <class P, Result<P> (*Parse)(std::string_view)>
Result<std::shared_ptr<const Problem>> shared(std::string_view text) {
  Result<P> r = Parse(text);
  if (!r) return Result<std::shared_ptr<const Problem>>::fail(r.error(), r.code());
  // The parsed value is moved to the heap and held as const from here on.
  return std::shared_ptr<const Problem>(std::make_shared<P>(std::move(*r)));
}

const Family kFamilies[] = {
    {"symmetric-toeplitz", kExample, shared<SymmetricToeplitz, parse_symmetric_toeplitz>},
    {"dense", kDenseExample, shared<Dense, parse_dense_family>},
};

}  // namespace

std::span<const Family> families() { return kFamilies; }

// Exact, case-sensitive match; the pointer refers to the static table and stays valid.
const Family *find_family(std::string_view name) {
  for (const Family &f : kFamilies)
    if (name == f.name) return &f;
  return nullptr;
}

}  // namespace moddet::solve
