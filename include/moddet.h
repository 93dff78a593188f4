/*
 * moddet: exact modular arithmetic for determinants of polynomial matrices
 * by evaluation and interpolation.
 *
 * Conventions. Residues are words in 0..p-1 for a prime p < 2^63. Multi-word
 * numbers are arrays of UINT64, least significant word first. Nothing is
 * validated: the preconditions stated beside each function are the caller's
 * duty. The detected conditions stop the process with one line on standard
 * output and exit status 1. The library keeps no state between calls; calls
 * from several threads are safe when they write no common array.
 */
#ifndef MODDET_H
#define MODDET_H

#include <stdint.h>

/* Version. The build reads these three numbers; the SONAME is the major.
 * Bump the major (and so the SONAME) on any change that breaks existing
 * callers: a removed or renamed function, a changed signature, struct layout
 * or result. Bump the minor for new functions, the patch for fixes. */
#define MODDET_VERSION_MAJOR 0
#define MODDET_VERSION_MINOR 6
#define MODDET_VERSION_PATCH 0
#define MODDET_STR_(x) #x
#define MODDET_STR(x) MODDET_STR_(x)
#define MODDET_VERSION_STRING \
  MODDET_STR(MODDET_VERSION_MAJOR) "." MODDET_STR(MODDET_VERSION_MINOR) "." MODDET_STR(MODDET_VERSION_PATCH)

#if defined(MODDET_BUILDING) && defined(__GNUC__)
#define MODDET_API __attribute__((visibility("default")))
#else
#define MODDET_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef uint64_t UINT64;

/* Reciprocal record of a modulus. One word d: shift = clz(d), d0 = d1 = d << shift,
 * v = floor((2^128 - 1) / d0) - 2^64. Double word D >= 2^64: shift = clz(D),
 * (d1, d0) = D << shift, v = floor((2^192 - 1) / (d1, d0)) - 2^64. */
typedef struct {
  UINT64 shift, v, d0, d1;
} RECIP;

/* A double word returned by value: lo + hi * 2^64. */
typedef struct {
  UINT64 lo, hi;
} UINT128W;

#ifdef __cplusplus
static_assert(sizeof(UINT64) == 8, "UINT64 must be 8 bytes");
static_assert(sizeof(RECIP) == 32, "RECIP must be 4 words");
static_assert(sizeof(UINT128W) == 16, "UINT128W must be 2 words");
#else
_Static_assert(sizeof(UINT64) == 8, "UINT64 must be 8 bytes");
_Static_assert(sizeof(RECIP) == 32, "RECIP must be 4 words");
_Static_assert(sizeof(UINT128W) == 16, "UINT128W must be 2 words");
#endif

/* "major.minor.patch" of the library as built; compare with MODDET_VERSION_STRING. */
MODDET_API const char *moddet_version(void);

/* ---- Modular word operations. Residues a, b < p < 2^63. ---- */

/* (a + b) mod p; exact whenever a + b < 2p. */
MODDET_API UINT64 add64s(UINT64 a, UINT64 b, UINT64 p);
/* (a - b) mod p; exact whenever -p <= a - b < p. */
MODDET_API UINT64 sub64s(UINT64 a, UINT64 b, UINT64 p);
/* 0 when a is 0, else p - a. */
MODDET_API UINT64 neg64s(UINT64 a, UINT64 p);
/* (a * b) mod p by one division. Requires a * b < p * 2^64, p != 0. */
MODDET_API UINT64 mul64s(UINT64 a, UINT64 b, UINT64 p);
/* Same as mul64s. */
MODDET_API UINT64 mulmod64(UINT64 a, UINT64 b, UINT64 p);
/* Inverse of a mod p in 1..p-1, 0 when none; for p = 0: 1 when a is 1, else 0.
 * Requires a, p < 2^63. */
MODDET_API UINT64 inv64s(UINT64 a, UINT64 p);
/* w[0] <- floor(W / d), w[1] <- W mod d, W = w[1]*2^64 + w[0]. Requires w[1] < d. */
MODDET_API void div128(UINT64 *w, UINT64 d);

/* ---- Word reciprocal and reduction (exact for any non-zero d). ---- */

/* The reciprocal record of d != 0. */
MODDET_API RECIP recip1(UINT64 d);
/* (a * b) mod d without division. Any a; requires b < d, R = recip1(d). */
MODDET_API UINT64 mulrec64(UINT64 a, UINT64 b, RECIP R);
/* As div128, by the reciprocal. Requires w[1] < d, R = recip1(d). */
MODDET_API void rec128(UINT64 *w, RECIP R);

/* ---- Work arrays and printing. ---- */

/* A block of n uninitialised words from malloc; stops with "out of memory" on
 * failure, never returns null. The caller frees it. */
MODDET_API UINT64 *array(UINT64 n);
/* A block of |n| * |n| uninitialised words from malloc, or null on failure. */
MODDET_API UINT64 *matrix64s(int n);
/* Prints "[V0, V1, ...]" with each word as a signed decimal; no newline. */
MODDET_API void vecprint64s(const UINT64 *V, int n);

/* ---- Double- and quad-word arithmetic, modulo 2^128 or 2^256. ---- */

/* a <- a + b. a and b may be the same array. */
MODDET_API void add128(UINT64 *a, const UINT64 *b);
/* a <- a - b. a and b may be the same array. */
MODDET_API void sub128(UINT64 *a, const UINT64 *b);
/* c <- x * y. */
MODDET_API void mul128(UINT64 *c, UINT64 x, UINT64 y);
/* c <- c + x * y. */
MODDET_API void fma128(UINT64 *c, UINT64 x, UINT64 y);
/* c <- c - x * y. */
MODDET_API void fms128(UINT64 *c, UINT64 x, UINT64 y);
/* a <- a + b (quad words). a and b may be the same array. */
MODDET_API void add256(UINT64 *a, const UINT64 *b);
/* a <- a - b (quad words). a and b may be the same array. */
MODDET_API void sub256(UINT64 *a, const UINT64 *b);
/* c <- a * b, double words to a quad word. c must not overlap a or b. */
MODDET_API void mul256(UINT64 *c, const UINT64 *a, const UINT64 *b);
/* c <- c + a * b. Reads a and b before writing c. */
MODDET_API void fma256(UINT64 *c, const UINT64 *a, const UINT64 *b);
/* c <- c - a * b. Reads a and b before writing c. */
MODDET_API void fms256(UINT64 *c, const UINT64 *a, const UINT64 *b);
/* c <- (a0 + a1*2^64) * (b0 + b1*2^64). */
MODDET_API void mul256i(UINT64 *c, UINT64 a0, UINT64 a1, UINT64 b0, UINT64 b1);

/* ---- Quad-by-double division. Divisor d != 0, a[2..3] < d. ---- */

/* a[0..1] <- floor(a / d), a[2..3] <- a mod d. */
MODDET_API void div256(UINT64 *a, const UINT64 *d);
/* q <- floor(a / (d0, d1)), r <- a mod (d0, d1); a unchanged. */
MODDET_API void div256i(const UINT64 *a, UINT64 d0, UINT64 d1, UINT64 *q, UINT64 *r);
/* r <- a * b mod p. Requires p != 0, a * b < p * 2^128. */
MODDET_API void mulmod128(UINT64 *r, const UINT64 *a, const UINT64 *b, const UINT64 *p);
/* a * b mod p with every double word passed as (low, high). */
MODDET_API UINT128W mulmod128i(UINT64 a0, UINT64 a1, UINT64 b0, UINT64 b1, UINT64 p0, UINT64 p1);

/* ---- Double-word reciprocal and reduction. Modulus 2^64 <= D < 2^128. ---- */

/* The reciprocal record of D. Requires d[1] != 0. */
MODDET_API RECIP recip2(const UINT64 *d);
/* a[0..1] <- floor(a / D), a[2..3] <- a mod D. Requires a[2..3] < D, R = recip2(D). */
MODDET_API void rec256(UINT64 *a, RECIP R);
/* r <- a * b mod D. Requires a * b < D * 2^128, R = recip2(D). */
MODDET_API void mulrec128(UINT64 *r, const UINT64 *a, const UINT64 *b, RECIP R);
/* a * b mod D with the double words passed as (low, high). */
MODDET_API UINT128W mulrec128i(UINT64 a0, UINT64 a1, UINT64 b0, UINT64 b1, RECIP R);

/* ---- Determinants modulo a prime p < 2^63. ---- */

/* det(A) mod p by elimination in place, 1 for n <= 0. A: n*n residues, row by
 * row, left in the unit upper triangular state (see README). n*n <= 2^31.
 * Allocates nothing; uses about 40 KiB of stack. */
MODDET_API UINT64 det64s(UINT64 *A, int n, UINT64 p);
/* d[l] <- det64s(A_l, n, p) for the k matrices A_l of order n, interleaved lane
 * by lane: entry (i, j) of A_l at A[(i*n + j)*k + l]. Each lane is left as
 * det64s leaves A_l (its own pivots, row exchanges and stop at a column
 * without pivot), and d[l] is det64s's result. One elimination for all lanes,
 * one inversion per column for all their pivots (without AVX-512 IFMA or
 * AVX2, past order 32, det64s lane by lane on an n*n copy). A untouched and d[l] = 1 for
 * n <= 0; nothing done for k <= 0. With K = k rounded up to a multiple of 8,
 * allocates about (3n + 6) * K words, or the n*n. Requires p prime < 2^63,
 * residues in A, n*n <= 2^31, d (k words) not overlapping A. */
MODDET_API void det64sBatch(UINT64 *A, int n, int k, UINT64 p, UINT64 *d);
/* c[0..n] <- the coefficients of det(xI - A) mod p, c[k] that of x^k (c[n] =
 * 1; c[0] = 1 alone for n <= 0). A is overwritten: left as an upper
 * Hessenberg matrix similar to A. O(n^3): a similarity reduction to Hessenberg
 * form, then the recurrence over its leading blocks. Allocates n(n+1)
 * words; stops with "out of memory" when they cannot be had. Requires p prime
 * < 2^63, residues in A, n*n <= 2^31, c not overlapping A. */
MODDET_API void charpoly64s(UINT64 *A, int n, UINT64 p, UINT64 *c);
/* d[k-1] <- the leading k x k minor of A mod p, for k = 1..n; nothing written
 * for n <= 0. A is overwritten. One elimination without row exchanges while
 * the minors are non-zero mod p (O(n^3)); after a vanishing minor of order k,
 * the minors of orders k+1, k+2, ... by det64s on the leading blocks of the
 * trailing Schur complement until one is non-zero, whose block then serves as
 * one pivot (still exact; O(j^4) for a run of j vanishing minors). Allocates
 * nothing while no minor vanishes, then (n-k)^2 words; stops with "out of
 * memory" when they cannot be had. Requires p prime < 2^63, residues in A,
 * n*n <= 2^31, d not overlapping A. */
MODDET_API void minors64s(UINT64 *A, int n, UINT64 p, UINT64 *d);
/* The batch width k at which det64sBatch costs least per matrix of order n,
 * as measured: 64 up to order 12, 32 up to 32, 16 up to 64, else 8. */
MODDET_API int det64sBatchWidth(int n);
/* M[i*n + j] <- t[|i - j|] for 0 <= i, j < n. */
MODDET_API void filltoeplitz(UINT64 *M, const UINT64 *t, int n);
/* Determinant of the order-n symmetric Toeplitz matrix of t, by det64s on the
 * work matrix W (n*n words, overwritten). */
MODDET_API UINT64 tdet64s(const UINT64 *t, int n, UINT64 p, UINT64 *W);
/* Determinant of the order-(n+1) symmetric Toeplitz matrix of t[0..n] in
 * O(n^2); falls back to tdet64s on a zero pivot. Requires n >= 0. */
MODDET_API UINT64 detBareissSymmetric(const UINT64 *t, int n, UINT64 p);
/* Determinant of the order-(n+1) symmetric Toeplitz matrix of t[0..n] in
 * O(n^2) for every t, zero leading minors included (Euclid on the mirrored
 * Hankel matrix); allocates 4n+4 words. Requires n >= 0, p prime < 2^63. */
MODDET_API UINT64 detSymmetricToeplitz(const UINT64 *t, int n, UINT64 p);
/* Determinant of the order-n Hankel matrix H[i][j] = h[i + j] of h[0..2n-2],
 * 1 for n <= 0. O(n^2) for every h, zero leading minors included (Euclid on
 * the sequence's polynomial); allocates 4n words. Requires p prime < 2^63. */
MODDET_API UINT64 detHankel(const UINT64 *h, int n, UINT64 p);
/* Determinant of the order-n Toeplitz matrix with first column c[0..n-1] and
 * first row r[0..n-1] (T[i][j] = c[i - j] for i >= j, r[j - i] for j >= i;
 * c[0] = r[0], and c[0] is not read), 1 for n <= 0. O(n^2) for every input
 * (rows reversed into a Hankel matrix); allocates 4n words. Requires p prime
 * < 2^63. */
MODDET_API UINT64 detToeplitz(const UINT64 *c, const UINT64 *r, int n, UINT64 p);
/* d[k-1] <- the leading k x k minor of the Hankel matrix of h[0..2n-2], for
 * k = 1..n (it reads h[0..2k-2] only); nothing written for n <= 0. O(n^2) in
 * all for every h: the non-zero minors sit at the degree steps of Euclid, the
 * others are 0. Allocates 4n words. d does not overlap h; p prime < 2^63. */
MODDET_API void minorsHankel(const UINT64 *h, int n, UINT64 p, UINT64 *d);
/* d[k-1] <- the leading k x k minor of the symmetric Toeplitz matrix of
 * t[0..n-1], that is tdet64s(t, k, p, W), for k = 1..n; nothing written for
 * n <= 0. Exact for every t. O(n^2) in all while no minor vanishes mod p (the
 * running products of the recurrence's pivots). A vanishing minor D(j) costs
 * O(m^2) (Euclid) for each later order m up to the first m > j with D(m) != 0,
 * and there O(n m) to restart the recurrence; with z vanishing minors the
 * whole costs O((z + 1) n^2). Allocates 3n+2 words, and 7n more once a
 * minor vanishes. d does not overlap t; p prime < 2^63. */
MODDET_API void minorsSymmetricToeplitz(const UINT64 *t, int n, UINT64 p, UINT64 *d);
/* d[k-1] <- the leading k x k minor of the Toeplitz matrix of detToeplitz,
 * that is detToeplitz(c, r, k, p), for k = 1..n; nothing written for n <= 0.
 * Exact for every input; costs as minorsSymmetricToeplitz's, about twice the
 * steps (two residual sequences). Allocates 4n words, about 10n more once a
 * minor vanishes. d overlaps neither c nor r; p prime < 2^63. */
MODDET_API void minorsToeplitz(const UINT64 *c, const UINT64 *r, int n, UINT64 p, UINT64 *d);
/* d[l] <- detBareissSymmetric(t_l, n, p) for the k lanes 0 <= l < k, lane l's
 * generator interleaved as T[i*k + l] = t_l[i] (i = 0..n): one recurrence for
 * all lanes, one inversion per step, save the few lanes past a multiple of 8
 * (up to 7 by order) that cost less one at a time; a lane with t[0] = 0 and
 * t[1] != 0 takes its first two steps as one and stays in the batch, a lane
 * with any other zero pivot is finished by detSymmetricToeplitz's method.
 * With K = k rounded up to a multiple of 8, allocates about (2n+13) * K
 * words, at most about (4n+26) * K when lanes meet a zero pivot. T is read only, d does not overlap it.
 * Requires n >= 0, k >= 1, p prime < 2^63. */
MODDET_API void detBareissSymmetricBatch(const UINT64 *T, int n, int k, UINT64 p, UINT64 *d);
/* The batch width k at which detBareissSymmetricBatch costs least per lane
 * for order n+1, as measured (a multiple of 8; see README). */
MODDET_API int detBareissSymmetricBatchWidth(int n);

/* ---- Newton interpolation and evaluation. Points pairwise distinct. ---- */

/* q[i] <- 1 / prod_{j<i} (x[i] - x[j]) for 1 <= i < n. Stops with
 * "x coordinates must be distinct" on equal points. */
MODDET_API void NewtonInverses(const UINT64 *x, int64_t n, UINT64 *q, UINT64 p);
/* Coefficients c[0..n-1] of the polynomial of degree < n through (x[i], y[i]);
 * returns its degree, -1 for zero. q from NewtonInverses (q[1..n-1] are read).
 * c may be y. Stops with "x coordinates must be distinct" on equal points.
 * No inversion, no allocation: about 1.5 n^2 products. */
MODDET_API int64_t NewtonInterp4(const UINT64 *x, const UINT64 *y, const UINT64 *q, int64_t n, UINT64 *c,
                                 UINT64 p);
/* c[0] + c[1] x + ... + c[d] x^d mod p; 0 for d < 0. R = recip1(p). */
MODDET_API UINT64 poleval(const UINT64 *c, int64_t d, UINT64 x, UINT64 p, RECIP R);
/* The same degree and c[0..n-1] as NewtonInverses then NewtonInterp4 (c
 * untouched and -1 for n <= 0), without a table from the caller: from 128
 * points on by Lagrange's formula over a subproduct tree (Karatsuba products,
 * number-theoretic transforms for long ones, one inversion), allocating one
 * block of about (log2(n/16) + 25) n + 4096 words, and from 256 points one of
 * the transforms' roots (at most 16n words, 48n unless p < 2^62 is c 2^k + 1
 * with 2^k >= 2n); from 2 to 127 points by the Newton form with its table
 * made here (one inversion, 2n words). c may be y; nothing past c[n-1] is written. Stops with
 * "x coordinates must be distinct" on equal points among x[0..n-1] (x is not
 * read for n = 1) and with "out of memory" when its block cannot be had.
 * Requires p prime < 2^63 and residues x, y. */
MODDET_API int64_t interpTree64s(const UINT64 *x, const UINT64 *y, int64_t n, UINT64 *c, UINT64 p);

/* ---- Transposed Vandermonde systems, the coefficients of sparse interpolation. ---- */

/* c[j] <- the solution of sum_{j<t} c[j] m[j]^e = v[e] for e = 0..t-1, that is
 * the coefficients of the terms with values m[j] from the values v[e] of
 * their sum at the e-th powers; nothing done for t <= 0. O(t^2) products and
 * 4t + 9 words below 128 terms; from 128 on, O(t log^2 t) over the
 * subproduct tree of the m[j] (middle products down the tree, no remainders;
 * one inversion), allocating as interpTree64s does. Long products take the
 * transforms modulo p itself when p < 2^62 is c 2^k + 1 with 2^k >= 2t,
 * three times faster than with other primes. Stops with "x coordinates
 * must be distinct" on two equal m[j] and with "out of memory". Requires p
 * prime < 2^63, residues m and v, c not overlapping m or v. */
MODDET_API void solveVandermondeT64s(const UINT64 *m, const UINT64 *v, int64_t t, UINT64 *c, UINT64 p);
/* solveVandermondeT64s for r right-hand sides at once: c[s*t + j] from
 * v[s*t + e], s < r; the master polynomial, its derivative's values and the
 * inversion made once, then per side about 1.5 t^2 products below 128 terms
 * (allocating (r + 3) t + 4r + 5 words in all), one descent of the tree from
 * 128 on. Nothing done for t <= 0 or r <= 0. Same
 * requirements and stops. */
MODDET_API void solveVandermondeTBatch64s(const UINT64 *m, const UINT64 *v, int64_t t, int64_t r, UINT64 *c,
                                         UINT64 p);

/* ---- Black-box grid evaluation and bivariate interpolation. ---- */

/* v[i + j*(nx+1)] <- det of the order-m symmetric Toeplitz matrix of g with
 * g[i1-1] = x[i], g[i2-1] = x[j], for 0 <= i <= nx, 0 <= j <= ny. Returns
 * count + (nx+1)(ny+1), or count when nx < 0 or ny < 0. g is not modified. */
MODDET_API int64_t callBB(const UINT64 *g, int m, int i1, int i2, int64_t nx, int64_t ny, const UINT64 *x,
                          UINT64 *v, UINT64 p, int64_t count);
/* Turns the grid V of values at (X[i], X[j]) into the coefficients of u^i w^j,
 * in place. a and b are ignored. Q from NewtonInverses over max(nx, ny) + 1 points. */
MODDET_API void interp2var2(int64_t a, int64_t b, int64_t nx, int64_t ny, int64_t bound, const UINT64 *X,
                            const UINT64 *Q, UINT64 *V, UINT64 p);
/* The grid V of interp2var2 (nx, ny >= 0; (nx+1)(ny+1) words) turned into the
 * same coefficients as NewtonInverses over X[0..max(nx, ny)] then interp2var2,
 * without a table from the caller: each pass (columns in w over ny + 1 points,
 * then rows in u over nx + 1) by one subproduct tree for all its vectors (from
 * 128 points, or from 64 with at least 8 vectors), else by the Newton form
 * with one table made here. Allocates ny + 1 words, 2n words for the table
 * (n the longest Newton pass, none below 2) and one tree block per tree pass
 * as interpTree64s does; released on return. Stops as
 * interpTree64s does (equal points among X[0..max(nx, ny)]; the grid is then
 * partly transformed). */
MODDET_API void interp2varTree64s(int64_t nx, int64_t ny, const UINT64 *X, UINT64 *V, UINT64 p);

/* ---- Host objects. o points to the header word; o[1] is the data block's address. ---- */

/* The type tag, bits 32..37 of the header word. */
MODDET_API int ID(const UINT64 *o);
/* The length field, bits 0..31 of the header word. */
MODDET_API int LENGTH(const UINT64 *o);
/* 1 for a polynomial (tag 17), else 0. */
MODDET_API int ISPOLY(const UINT64 *o);
/* The first i < n with a[i] == w, else n. */
MODDET_API int findindex(UINT64 w, const UINT64 *a, int n);
/* Prints data words 0..n-1 of a list or array, one per line; stops with
 * "x must be a list or array" for any other tag. */
MODDET_API void test(const UINT64 *o, int n);

/* ---- Vandermonde test matrices. ---- */

/* Fills m (n*n) with the Vandermonde matrix of x[0..n-1]; prints "hi"; returns det64s. */
MODDET_API UINT64 VandermondeMatrix1(UINT64 *m, int n, const UINT64 *x, UINT64 p);
/* As VandermondeMatrix1 over x[0..h-1], x[n+h..2n-1], h = n/2; prints nothing. */
MODDET_API UINT64 VandermondeMatrix2(UINT64 *m, int n, const UINT64 *x, UINT64 p);
/* prod_{k<j} (b_k - b_j) mod p over the first n points of a host list or array. */
MODDET_API UINT64 bbVandermondeMatrixCheat1(const UINT64 *o, int n, UINT64 p);
/* As bbVandermondeMatrixCheat1 over points 0..h-1 and n+h..2n-1 of 2n. */
MODDET_API UINT64 bbVandermondeMatrixCheat2(const UINT64 *o, int n, UINT64 p);

#ifdef __cplusplus
}
#endif

#endif /* MODDET_H */
