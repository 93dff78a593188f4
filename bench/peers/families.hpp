// The case families of the peer benchmark.
#pragma once

#include "harness.hpp"

namespace peers {

Family dense_family(const Options &opt);
Family toeplitz_family(const Options &opt);
Family interp_family(const Options &opt);
Family mulmod_family(const Options &opt);
Family div_family(const Options &opt);
Family pipeline_family(const Options &opt);

}  // namespace peers
