/* Compiled as C11: the public header is valid C and the library links with C linkage. */
#include <stdio.h>
#include <string.h>

#include "moddet.h"

int main(void) {
  const UINT64 p = 7;
  UINT64 w[2] = {5, 3};
  RECIP r = recip1(p);
  int bad = 0;
  bad |= add64s(6, 6, p) != 5;
  bad |= mulrec64(6, 6, r) != 1;
  div128(w, p); /* 3*2^64 + 5 = q*7 + r */
  bad |= w[0] != 7905747460161236407ull || w[1] != 4;
  bad |= strcmp(moddet_version(), MODDET_VERSION_STRING) != 0;
  if (bad) {
    puts("C API check failed");
    return 1;
  }
  puts("C API check passed");
  return 0;
}
