\\ The gp front end against matdet, read after the script under test:
\\   MODDET_GP_CASE=<case> gp -q moddet.gp gp_frontend_test.gp
\\ Cases: toeplitz, hankel, minors, matdet, polys, charpoly, errors, types, files. Prints a line saying that
\\ every check holds, or exits 1, or 77 (skipped) when the program lacks the
\\ options a case needs. Values in the session's u and w must not leak into the results.
u = 7; w = -3; x = 11;
setrand(20231);
bad = 0;
check(ok, what) = if (!ok, bad++; print("FAIL: ", what));

help = strjoin(externstr(Str(moddet_quote_(moddet_program_()), " --help")), "\n");
has(word) = #strsplit(help, word) > 1;
need(words) =
{
  for (i = 1, #words,
    if (!has(words[i]),
      print("SKIP: ", moddet_program_(), " --help does not list ", words[i], " yet");
      quit(77)));
}

\\ A random entry: 0, +-1, a small number or one of up to 40 digits.
entry() =
{
  my(k = random(4));
  if (k == 0, random(3) - 1, k == 1, random(41) - 20, (2 * random(2) - 1) * random(10^(1 + random(40))));
}
\\ n entries with the given symbols at distinct random places.
entries(n, syms) =
{
  my(v = vector(n, k, entry()), at = numtoperm(n, random(n!)));
  for (s = 1, min(#syms, n), v[at[s]] = syms[s]);
  v;
}
sym_sets = [[], ['u], ['u, 'w]];
test_primes = [1000003, nextprime(2^62), precprime(2^63)];
leading(M, k) = matrix(k, k, i, j, M[i, j]);

kase = getenv("MODDET_GP_CASE");

case_toeplitz() =
{
  for (n = 1, 14, for (s = 1, 3,
    my(v = entries(n, sym_sets[s]), T = matrix(n, n, i, j, v[abs(i - j) + 1]));
    check(moddet_toeplitz(v) == matdet(T), Str("toeplitz ", v));
    my(p = test_primes[random(3) + 1]);
    check(moddet_toeplitz(v, p) == matdet(T * Mod(1, p)), Str("toeplitz ", v, " mod ", p))));
  \\ A column vector and a singular matrix.
  check(moddet_toeplitz([1, 1, 1]~) == 0, "singular");
  check(type(moddet_toeplitz([2, 1])) == "t_INT", "an integer result");
}

case_hankel() =
{
  need(["--matrix", "hankel"]);
  for (n = 1, 12, for (s = 1, 3,
    my(v = entries(2 * n - 1, sym_sets[s]), H = matrix(n, n, i, j, v[i + j - 1]));
    check(moddet_hankel(v) == matdet(H), Str("hankel ", v));
    my(p = test_primes[random(3) + 1]);
    check(moddet_hankel(v, p) == matdet(H * Mod(1, p)), Str("hankel ", v, " mod ", p))));
}

case_minors() =
{
  need(["--matrix", "--minors", "hankel", "toeplitz"]);
  for (n = 1, 16,
    \\ Random entries, then all-equal ones and a sequence with a linear
    \\ recurrence (Fibonacci), whose leading minors vanish from order 2 or 3 on.
    my(v = [entries(2 * n, []), vector(2 * n, k, 5), vector(2 * n, k, fibonacci(k))][random(3) + 1]);
    my(c = entries(n, []), r = entries(n, []));
    r[1] = c[1];
    my(S = matrix(n, n, i, j, v[abs(i - j) + 1]), H = matrix(n, n, i, j, v[i + j - 1]));
    my(T = matrix(n, n, i, j, if (i >= j, c[i - j + 1], r[j - i + 1])));
    check(moddet_minors(v[1 .. n], "symmetric-toeplitz") == vector(n, k, matdet(leading(S, k))),
          Str("symmetric-toeplitz minors ", v[1 .. n]));
    check(moddet_minors([c, r], "toeplitz") == vector(n, k, matdet(leading(T, k))),
          Str("toeplitz minors ", [c, r]));
    \\ 2n - 1 and 2n values both give the orders 1 to n.
    check(moddet_minors(v[1 .. 2 * n - 1], "hankel") == vector(n, k, matdet(leading(H, k))),
          Str("hankel minors ", v[1 .. 2 * n - 1]));
    check(moddet_minors(v, "hankel") == vector(n, k, matdet(leading(H, k))), Str("hankel minors ", v));
    my(p = test_primes[random(3) + 1]);
    check(moddet_minors(v, "hankel", p) == vector(n, k, matdet(leading(H, k) * Mod(1, p))),
          Str("hankel minors ", v, " mod ", p)));
}

case_matdet() =
{
  need(["--matrix", "dense"]);
  \\ Polynomials of degree 0 to 2 in at most two variables of any name.
  my(vars = [[], ['x], ['x, 'y], ['lambda, 'E_1]]);
  for (n = 1, 8, for (s = 1, 4,
    my(V = vars[s]);
    my(M = matrix(n, n, i, j,
      my(e = entry());
      for (k = 1, #V, e += (random(21) - 10) * V[k]^random(3));
      e));
    check(moddet_matdet(M) == matdet(M), Str("matdet ", M));
    my(p = test_primes[random(3) + 1]);
    check(moddet_matdet(M, p) == matdet(M * Mod(1, p)), Str("matdet ", M, " mod ", p))));
  \\ A repeated row; an integer matrix of order 20 with 30-digit entries.
  my(R = matrix(4, 4, i, j, if (i == 4, 'x + j, i * 'x - j)));
  R[4, ] = R[1, ];
  check(moddet_matdet(R) == 0, "repeated row");
  my(A = matrix(20, 20, i, j, random(10^30) - 10^30 / 2));
  check(moddet_matdet(A) == matdet(A), "order 20");
  check(moddet_matdet(matrix(0, 0)) == matdet(matrix(0, 0)), "order 0");
}

\\ Generators of polynomials in three to five formal variables, 30-digit
\\ coefficients among them, against matdet; both interpolation schemes.
case_polys() =
{
  my(pool = ['x, 'y, 'z, 't1, 't2, 'lam]);
  my(pol(V) = my(e = entry()); for (k = 1, 2, e += (random(21) - 10) * V[random(#V) + 1]^random(3)); e);
  for (n = 1, 6,
    my(V = vector(3 + n % 3, k, pool[(k + n) % #pool + 1]));
    my(v = vector(n, k, pol(V)), h = vector(2 * n - 1, k, pol(V)), c = vector(n, k, pol(V)), r = vector(n, k, pol(V)));
    r[1] = c[1];
    check(moddet_toeplitz(v) == matdet(sym_t(v)), Str("polynomial toeplitz ", v));
    check(moddet_hankel(h) == matdet(hank(h)), Str("polynomial hankel ", h));
    check(moddet_minors([c, r], "toeplitz") == minors_of(toep(c, r)), Str("polynomial toeplitz minors ", [c, r]));
    my(p = test_primes[random(3) + 1]);
    check(moddet_hankel(h, p) == matdet(hank(h) * Mod(1, p)), Str("polynomial hankel ", h, " mod ", p));
    foreach(["dense", "sparse"], s,
      check(moddet_toeplitz(v, , s) == matdet(sym_t(v)), Str(s, " toeplitz ", v));
      check(moddet_minors(h, "hankel", 0, s) == minors_of(hank(h)), Str(s, " hankel minors ", h));
      check(moddet_matdet(sym_t(v), , s) == matdet(sym_t(v)), Str(s, " matdet ", v))));
  \\ The all-symbol matrix t1, ..., t6.
  my(t = ['t1, 't2, 't3, 't4, 't5, 't6]);
  check(moddet_toeplitz(t) == matdet(sym_t(t)), "t1..t6");
}

\\ Bad input: a gp error that carries the program's own message.
message(f) = iferr(f(); "no error", E, Str(E));

\\ P N P^-1 for N strictly upper triangular and P unimodular: nilpotent, every entry filled in.
nilpotent(n) =
{
  my(N = matrix(n, n, i, j, if (j > i, entry(), 0)));
  my(L = matrix(n, n, i, j, if (i == j, 1, i > j, random(5) - 2, 0)));
  my(U = matrix(n, n, i, j, if (i == j, 1, i < j, random(5) - 2, 0)));
  my(P = L * U);
  P * N * P^-1;
}

case_charpoly() =
{
  need(["--charpoly"]);
  for (n = 1, 12,
    my(A = matrix(n, n, i, j, entry()));
    check(moddet_charpoly(A) == charpoly(A), Str("charpoly ", A));
    check(moddet_charpoly(A, 'y) == charpoly(A, 'y), Str("charpoly in y ", A));
    my(p = test_primes[random(3) + 1]);
    check(moddet_charpoly(A, 'x, p) == charpoly(A * Mod(1, p)), Str("charpoly ", A, " mod ", p)));
  \\ Zero, nilpotent and scalar matrices; order 30 with 40-digit entries.
  foreach([1, 2, 7, 13], n,
    my(Z = matrix(n, n), N = nilpotent(n), S = 5 * matid(n));
    check(moddet_charpoly(Z) == 'x^n, Str("zero ", n));
    check(moddet_charpoly(N) == 'x^n && charpoly(N) == 'x^n, Str("nilpotent ", N));
    check(moddet_charpoly(S) == ('x - 5)^n, Str("scalar ", n)));
  my(B = matrix(30, 30, i, j, random(10^40) - 10^40 / 2));
  check(moddet_charpoly(B) == charpoly(B), "order 30, 40 digits");
  \\ Entries in one variable: in x the polynomial needs another variable.
  for (n = 1, 5,
    my(M = matrix(n, n, i, j, entry() + (random(7) - 3) * 'y^random(3)));
    check(moddet_charpoly(M) == charpoly(M), Str("charpoly ", M));
    my(X = matrix(n, n, i, j, entry() + (random(7) - 3) * 'x^random(3)));
    check(moddet_charpoly(X, 't) == matdet('t * matid(n) - X), Str("charpoly in t ", X)));
  \\ Fractions, and fractions beside a variable.
  my(F = [1, 1/2; 3, 4/3], G = [1/2, 'y; 3, 1/5]);
  check(moddet_charpoly(F) == charpoly(F) && moddet_charpoly(G) == charpoly(G), "fractions");
  \\ The prime of Mod entries; the empty matrix; the result's type.
  check(moddet_charpoly([Mod(2, 101), 1; 1, 1]) == charpoly(Mod(1, 101) * [2, 1; 1, 1]), "a Mod entry");
  check(moddet_charpoly(matrix(0, 0)) == charpoly(matrix(0, 0)), "order 0");
  check(moddet_charpoly(matrix(0, 0), 'x, 101) == Mod(1, 101), "order 0 modulo p");
  check(type(moddet_charpoly(Mat(5))) == "t_POL" && moddet_charpoly(Mat(5)) == 'x - 5, "order 1");
  \\ [call, what its message says]
  my(refused = [
    [() -> moddet_charpoly([1, 2; 3, 4], 'x + 1), "moddet_charpoly: the variable must be a variable alone"],
    [() -> moddet_charpoly([1, 2; 3, 4], 2), "moddet_charpoly: the variable must be a variable alone"],
    [() -> moddet_charpoly(['x, 1; 0, 1], 'x), "moddet_charpoly: x is a variable of the entries"],
    [() -> moddet_charpoly(['x, 'y; 0, 1], 't), "moddet: --charpoly takes entries in at most one symbol"],
    [() -> moddet_charpoly([1, "a"; 3, 4]), "moddet_charpoly: entry [1, 2] is a string"],
    [() -> moddet_charpoly([1, 2, 3]), "moddet_charpoly: expected a matrix, not t_VEC"],
    [() -> moddet_charpoly([1, 2, 3; 4, 5, 6]), "moddet:"],
    [() -> moddet_charpoly([1, 2; 3, 4], 'x, 15), "moddet: the modulus 15 is not a prime below 2^63"],
    [() -> moddet_charpoly([Mod(1, 101), 2; 3, 4], 'x, 103), "but the prime argument is modulo 103"]]);
  for (k = 1, #refused,
    my(m = message(refused[k][1]));
    check(#strsplit(m, refused[k][2]) > 1 && #strsplit(m, "\n") == 1, Str("refused ", k, ": ", m)));
}
case_errors() =
{
  check(moddet_toeplitz([2, 1]) == 3, "a good run among the bad ones");
  \\ Any variables, a variable twice: polynomials, as matdet has them.
  check(moddet_toeplitz([1, 'x, 2]) == matdet(sym_t([1, 'x, 2])), "a variable x");
  check(moddet_toeplitz([1, 'u, 'u]) == matdet(sym_t([1, 'u, 'u])), "a variable twice");
  my(m = message(() -> moddet_toeplitz([1, 2], , "fast")));
  \\ Str(E) escapes the message's quotes.
  check(#strsplit(m, "moddet_toeplitz: the interpolation is ") > 1 && #strsplit(m, "sparse") > 1 &&
        #strsplit(m, "fast") > 1, Str("an unknown scheme: ", m));
  m = message(() -> moddet_minors([1, 2], "hankel", 0, 'sparse));
  check(#strsplit(m, "moddet_minors: the interpolation must be a string, not t_POL") > 1,
        Str("a scheme that is no string: ", m));
  m = message(() -> moddet_toeplitz([1, 2], 15));
  check(#strsplit(m, "moddet: the modulus 15 is not a prime below 2^63") > 1, Str("composite modulus: ", m));
  m = message(() -> moddet_toeplitz([1, 1/14], 7));
  check(#strsplit(m, "moddet: the prime 7 divides a denominator of the entries") > 1, Str("7 | 14: ", m));
  m = message(() -> moddet_matdet([Mod(1, 5), 1; 1, 1/5]));
  check(#strsplit(m, "moddet: the prime 5 divides a denominator of the entries") > 1, Str("Mod 5 and 1/5: ", m));
  m = message(() -> moddet_minors([1, 2], "circulant"));
  check(#strsplit(m, "the kind is") > 1, Str("unknown kind: ", m));
  if (has("dense"),
    my(A3 = ['x, 'y; 'z, 1]);
    check(moddet_matdet(A3) == matdet(A3), "three variables");
    m = message(() -> moddet_matdet([1, 2, 3; 4, 5, 6]));
    check(#strsplit(m, "moddet:") > 1, Str("not square: ", m)));
  if (has("hankel"),
    m = message(() -> moddet_hankel([1, 2]));
    check(#strsplit(m, "moddet:") > 1, Str("an even count: ", m)));
  \\ Data too long for a command line go through a file in $TMPDIR.
  if (has("dense"),
    my(A = matrix(2, 2, i, j, 10^50000 + random(10^40)));
    check(moddet_matdet(A) == matdet(A), "a matrix of 200000 digits"));
  \\ The temporary files are gone after a failure too.
  my(left = externstr("ls \"${TMPDIR:-/tmp}\" | grep -c '^moddet-gp\\.' || true"));
  check(left == ["0"], Str("temporary files left: ", left));
}

\\ Every front-end function with every gp type, in a table. Each function
\\ takes the sample z at one place of its input, names that place in its
\\ message and is compared with matdet of the same matrix.
sym_t(v) = matrix(#v, #v, i, j, v[abs(i - j) + 1]);
hank(v) = my(n = (#v + 1) \ 2); matrix(n, n, i, j, v[i + j - 1]);
toep(c, r) = matrix(#c, #c, i, j, if (i >= j, c[i - j + 1], r[j - i + 1]));
minors_of(M) = vector(#M, k, matdet(leading(M, k)));
\\ [name, call on z, matdet's answer for z, where z is]
{
frontends = [
  ["toeplitz", z -> moddet_toeplitz([3, z, 1]), z -> matdet(sym_t([3, z, 1])), "entry 2"],
  ["hankel", z -> moddet_hankel([3, 1, z]), z -> matdet(hank([3, 1, z])), "entry 3"],
  ["minors (hankel)", z -> moddet_minors([3, z, 1, 4]), z -> minors_of(hank([3, z, 1, 4])), "entry 2"],
  ["minors symmetric-toeplitz", z -> moddet_minors([3, 1, z], "symmetric-toeplitz"),
   z -> minors_of(sym_t([3, 1, z])), "entry 3"],
  ["minors toeplitz", z -> moddet_minors([[3, z, 1], [3, 2, 5]], "toeplitz"),
   z -> minors_of(toep([3, z, 1], [3, 2, 5])), "entry 2 of the column"],
  ["matdet", z -> moddet_matdet([3, z; 1, 4]), z -> matdet([3, z; 1, 4]), "entry [1, 2]"]];
}
\\ Fractions in every family, exact and modulo primes: small and 50-digit
\\ denominators, results that cancel to integers (an integer, t_INT).
fraction() =
{
  my(k = random(3));
  if (k == 0, entry(), k == 1, (random(61) - 30) / (1 + random(12)), (random(10^30) - 10^29) / (1 + random(10^50)));
}
fractions(n, syms) =
{
  my(v = entries(n, syms));
  for (k = 1, n, if (type(v[k]) == "t_INT", v[k] = fraction()));
  v;
}
case_rational() =
{
  need(["--matrix", "--minors", "dense", "hankel", "toeplitz"]);
  for (n = 1, 8, for (s = 1, 3,
    my(v = fractions(2 * n - 1, sym_sets[s]), c = fractions(n, []), r = fractions(n, sym_sets[s]));
    r[1] = c[1];
    my(S = sym_t(v[1 .. n]), H = hank(v), T = toep(c, r), p = test_primes[random(3) + 1]);
    check(moddet_toeplitz(v[1 .. n]) == matdet(S), Str("toeplitz ", v[1 .. n]));
    check(moddet_toeplitz(v[1 .. n], p) == matdet(S * Mod(1, p)), Str("toeplitz ", v[1 .. n], " mod ", p));
    check(moddet_hankel(v) == matdet(H), Str("hankel ", v));
    check(moddet_minors([c, r], "toeplitz") == minors_of(T), Str("toeplitz minors ", [c, r]));
    check(moddet_minors(v, "hankel", p) == minors_of(H * Mod(1, p)), Str("hankel minors ", v, " mod ", p));
    my(M = matrix(n, n, i, j, fraction() + fraction() * 'x + fraction() * 'y^random(3)));
    check(moddet_matdet(M) == matdet(M), Str("matdet ", M));
    check(moddet_matdet(M, p) == matdet(M * Mod(1, p)), Str("matdet ", M, " mod ", p))));
  my(h = 1/2, i);
  i = moddet_matdet([h, h; -h, 3/2]);
  check(i == 1 && type(i) == "t_INT", Str("a rational matrix of determinant 1: ", i));
  check(moddet_matdet([h, h; h, h]) == 0, "a singular rational matrix");
  check(moddet_matdet(['x / 2, 1/2; 'x, 1]) == 0, "a singular rational polynomial matrix");
}

case_types() =
{
  need(["--matrix", "--minors", "dense", "hankel"]);
  \\ The session's a must not be read into a string entry.
  a = 5;
  my(good = [0, -7, 10^60, 1/2, -7/3, 10^40 / (10^50 + 3), Mod(5, 101), Mod(-1, 1000003), 'u, 'w]);
  my(good_poly = ['x^2 - 3*'x*'y + 1, Mod(3, 101)*'x + 2, 'lambda^3, ('y + 1)*'x, Pol(5), 'x / 2,
                  ('y / 3 - 5/6)*'x + 1/7]);
  \\ [sample, what the message says about it]
  my(refused = [["a", "a string"], ["1, 2; 3, 4", "a string"], ["", "a string"], [1.5, "t_REAL"], [1.5 * 'x + 1, "t_REAL"], [I, "t_COMPLEX"], [1 + I, "t_COMPLEX"],
    [O(7^3) + 1, "t_PADIC"], [ffgen(9), "t_FFELT"], [ffgen(9) * 'x, "t_FFELT"], [quadgen(5), "t_QUAD"],
    [Mod('x, 'x^2 + 1), "t_POLMOD"], [1 / 'x, "t_RFRAC"], ['x + O('x^2), "t_SER"], [[1], "t_VEC"],
    [[1]~, "t_COL"], [Mat(1), "t_MAT"], [List([1]), "t_LIST"], [() -> 1, "t_CLOSURE"], [oo, "t_INFINITY"],
    [Qfb(1, 2, 3), "t_QFB"], [Vecsmall([1]), "t_VECSMALL"], [Mod(1, 7) * 'x + Mod(1, 11), "modulo"]]);
  for (f = 1, #frontends,
    my([name, run, want, where] = frontends[f]);
    my(samples = concat(good, good_poly));
    for (s = 1, #samples,
      my(z = samples[s], got = iferr(run(z), E, Str(E)));
      check(got == want(z), Str(name, " with ", z, ": ", got)));
    for (s = 1, #refused,
      my([z, why] = refused[s], m = message(() -> run(z)));
      check(#strsplit(m, Str(where, " is")) > 1 && #strsplit(m, why) > 1 && #strsplit(m, "\n") == 1,
            Str(name, " with ", type(z), " ", z, ": ", m))));
  \\ One prime: from Mod entries or the argument, the same on both sides.
  check(moddet_matdet([Mod(2, 101), 1; 1, 1]) == Mod(1, 101), "a Mod entry is the prime");
  check(moddet_matdet([Mod(2, 101), 1; 1, 1], 101) == Mod(1, 101), "the same prime twice");
  my(m = message(() -> moddet_matdet([Mod(2, 101), 1; 1, Mod(1, 103)])));
  check(#strsplit(m, "entry [2, 2] is modulo 103 but entry [1, 1] is modulo 101") > 1, Str("two moduli: ", m));
  m = message(() -> moddet_toeplitz([Mod(2, 101), 1], 103));
  check(#strsplit(m, "entry 1 is modulo 101 but the prime argument is modulo 103") > 1, Str("Mod and p: ", m));
  m = message(() -> moddet_matdet([Mod(2, 15), 1; 1, 1]));
  check(#strsplit(m, "moddet: the modulus 15 is not a prime below 2^63") > 1, Str("a composite Mod: ", m));
  m = message(() -> moddet_toeplitz([1, 2], "7"));
  check(#strsplit(m, "the prime must be an integer, not a t_STR") > 1, Str("a string prime: ", m));
  \\ Containers: Vecsmall for vectors, the argument's type named otherwise.
  check(moddet_toeplitz(Vecsmall([3, -1, 2])) == matdet(sym_t([3, -1, 2])), "a Vecsmall");
  check(moddet_minors(Vecsmall([1, 1, 2, 5, 14])) == [1, 1, 1], "a Vecsmall's Hankel minors");
  check(moddet_minors([Vecsmall([3, 1]), [3, 2]], "toeplitz") == minors_of(toep([3, 1], [3, 2])),
        "Vecsmall column");
  m = message(() -> moddet_toeplitz("3, 1"));
  check(#strsplit(m, "moddet_toeplitz: the argument must be a vector, not t_STR") > 1, Str("a string vector: ", m));
  m = message(() -> moddet_matdet("[1, 2; 3, 4]"));
  check(#strsplit(m, "moddet_matdet: expected a matrix, not t_STR") > 1, Str("a string matrix: ", m));
  m = message(() -> moddet_minors([1, 2, 3], 'hankel));
  check(#strsplit(m, "the kind must be a string") > 1, Str("a kind that is no string: ", m));
  check(moddet_matdet(matrix(0, 0), 101) == Mod(1, 101), "the empty matrix modulo p");
}

\\ Run with MODDET_PROGRAM naming a stand-in (fake_program.sh) that prints,
\\ as its result, how many moddet-gp.* entries $TMPDIR holds while it runs and
\\ how many bytes it read on standard input: no file is left for an
\\ interrupt to strand, small data or large.
case_files() =
{
  \\ Small data come on the command line: nothing on disk, nothing on stdin.
  check(moddet_toeplitz([1, 2, 3]) == 0, "small data: files or input seen");
  \\ Large data: the file is gone before the program starts; its bytes arrive.
  my(v = vector(2000, k, 10^60 + k), bytes = #strjoin(apply(x -> Str(x), v), ",") + 1);
  my(stale = Str(getenv("TMPDIR"), "/moddet-gp.", moddet_pid_, ".stale"));
  externstr(Str("mkdir ", moddet_quote_(stale)));
  check(moddet_toeplitz(v) == bytes, Str("large data: ", moddet_toeplitz(v), " for ", bytes, " bytes"));
  check(externstr(Str("test -e ", moddet_quote_(stale), " && echo left || echo gone")) == ["gone"],
        "a directory of an earlier interrupted call is removed");
}

\\ The installed script runs the installed program.
expect = getenv("MODDET_EXPECT_PROGRAM");
if (expect, check(moddet_program_() == expect, Str("the program is ", moddet_program_(), ", not ", expect)));
\\ An error inside a case fails it (gp would go on with the next line).
{
  cases = Map(["toeplitz", case_toeplitz; "hankel", case_hankel; "minors", case_minors;
               "matdet", case_matdet; "polys", case_polys; "charpoly", case_charpoly; "errors", case_errors;
               "types", case_types; "rational", case_rational; "files", case_files]);
  if (!kase || !mapisdefined(cases, kase), print("FAIL: MODDET_GP_CASE is ", kase); bad++,
    iferr(mapget(cases, kase)(), E, print("FAIL: ", E); bad++));
}
\\ The test passes on this line only: a script that gp could not read fails.
if (bad, print(bad, " failures"); quit(1), print("gp front end: ", kase, ": every check holds"));
