/* Consumer built with `pkg-config --cflags --libs moddet`: the README's C example. */
#include <moddet.h>
#include <stdio.h>
#include <string.h>

int main(void) {
  if (strcmp(moddet_version(), MODDET_VERSION_STRING) != 0) {
    printf("header %s, library %s\n", MODDET_VERSION_STRING, moddet_version());
    return 1;
  }
  UINT64 A[4] = {2, 3, 4, 5}; /* rows (2, 3) and (4, 5) */
  UINT64 d = det64s(A, 2, 7); /* 2*5 - 3*4 = -2 = 5 mod 7 */
  printf("det %llu\n", (unsigned long long)d);
  vecprint64s(A, 4); /* A is left unit upper triangular: [1, 5, 0, 1] */
  printf("\nversion %s\n", moddet_version());
  return 0;
}
