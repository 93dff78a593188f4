// What the vector kernels include instead of <immintrin.h> in the emulated
// test build (MODDET_EMULATED_INTRINSICS names this file): the vector types
// and every intrinsic the kernels call, in portable C++, so that each
// accelerated kernel compiles a second time and runs on any processor.
// One header per instruction set; a kernel for a new set adds its header here.
#pragma once

#include "emul/avx2.hpp"
#include "emul/avx512.hpp"
