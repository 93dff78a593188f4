# Helpers of the MPI test and benchmark scripts (source this file).

# A fixed generator on stdout: order N, u and w at positions 2 and 3, other
# entries in -20..20 from a linear congruential sequence started at SEED.
generator() {  # N SEED
  local vec="" x=$2 k e
  for ((k = 1; k <= $1; ++k)); do
    x=$(((x * 1103515245 + 12345) % 2147483648))
    case $k in 2) e=u ;; 3) e=w ;; *) e=$((x % 41 - 20)) ;; esac
    vec+="${vec:+,}$e"
  done
  echo "$vec"
}

# A test's end: skipped (ctest's SKIP_RETURN_CODE 77) or failed, with the reason.
skip() {
  echo "SKIP: $*"
  exit 77
}
fail() {
  echo "FAIL: $*"
  exit 1
}

# Fails unless the rerun's stderr in FILE says it resumed with some but not
# all of the units on record ("resuming with K of N units"); WHEN names the
# stop that should have fallen mid-run.
check_resumed_mid_run() {  # FILE WHEN
  local have total
  read -r have total < <(sed -n 's/.*resuming with \([0-9]*\) of \([0-9]*\).*/\1 \2/p' "$1")
  [[ -n ${have:-} ]] || fail "the rerun did not say what it found on record"
  ((have > 0 && have < total)) || fail "resumed with $have of $total units: $2 was not mid-run"
  echo "resumed with $have of $total units on record"
}
