// Host-object probes, the word search and the data-block printer.
#include "host/object.hpp"

#include <cinttypes>
#include <cstdint>
#include <cstdio>

#include "arith/fatal.hpp"
#include "moddet.h"

using namespace moddet::detail;

extern "C" {

int ID(const UINT64 *o) { return static_cast<int>(object_tag(o)); }

int LENGTH(const UINT64 *o) { return object_length(o); }

int ISPOLY(const UINT64 *o) { return object_tag(o) == kTagPolynomial ? 1 : 0; }

int findindex(UINT64 w, const UINT64 *a, int n) {
  for (int i = 0; i < n; ++i)
    if (a[i] == w) return i;
  return n;
}

// Data words from word 0 on, undecoded: for a list the first line is the
// block's header.
void test(const UINT64 *o, int n) {
  const unsigned tag = object_tag(o);
  if (tag != kTagList && tag != kTagArray) fatal(kNotListOrArray);
  const u64 *data = object_data(o);
  for (int i = 0; i < n; ++i) std::printf("%d: %" PRId64 "\n", i, static_cast<std::int64_t>(data[i]));
}

}  // extern "C"
