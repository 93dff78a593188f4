#!/bin/sh
# A stand-in for the program in the gp front end's files case: prints as its
# result N*10^9 + B, N the moddet-gp.* entries in $TMPDIR while it runs (the
# front end's input files) and B the bytes on its standard input.
n=$(ls "${TMPDIR:-/tmp}" | grep -c '^moddet-gp\.')
b=$(wc -c | tr -d ' ')
echo $((n * 1000000000 + b))
