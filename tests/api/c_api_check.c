/* Compiled as C11: the public header is valid C and the library links with C linkage. */
#include <stdio.h>
#include <string.h>

#include "moddet.h"

int main(void) {
  const UINT64 p = 7;
  UINT64 w[2] = {5, 3};
  RECIP r = recip1(p);
  const UINT64 x[3] = {0, 1, 2};
  UINT64 c[3] = {1, 2, 5};    /* values of X^2 + 1, turned into its coefficients */
  UINT64 V[4] = {2, 2, 2, 3}; /* u w + 2 on {0, 1}^2 */
  int bad = 0;
  bad |= add64s(6, 6, p) != 5;
  bad |= mulrec64(6, 6, r) != 1;
  div128(w, p); /* 3*2^64 + 5 = q*7 + r */
  bad |= w[0] != 7905747460161236407ull || w[1] != 4;
  bad |= interpTree64s(x, c, 3, c, p) != 2 || c[0] != 1 || c[1] != 0 || c[2] != 1;
  interp2varTree64s(1, 1, x, V, p);
  bad |= V[0] != 2 || V[1] != 0 || V[2] != 0 || V[3] != 1;
  bad |= strcmp(moddet_version(), MODDET_VERSION_STRING) != 0;
  if (bad) {
    puts("C API check failed");
    return 1;
  }
  puts("C API check passed");
  return 0;
}
