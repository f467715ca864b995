#!/usr/bin/env bash
# Times a scripted conversion of a 64 KiB file against cat writing the same bytes
# (the CPC file that the conversion writes), each as a whole process started from
# the shell, over repeated runs, and prints the time per run and their ratio.
#
#   bench/scripted_vs_cat.sh [GORBEL [RUNS [ROUNDS]]]
#
# GORBEL defaults to build/gorbel, RUNS (per round and per command) to 200,
# ROUNDS to 5. The two commands take turns round by round, so that a slower or
# faster moment of the machine weighs on both alike.
set -euo pipefail

gorbel=$(realpath "${1:-build/gorbel}")
runs=${2:-200}
rounds=${3:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

head -c 65536 /dev/urandom > GAME.BIN
# --force: random bytes could, however rarely, look like a header.
"$gorbel" --force --load=0 GAME.BIN GAME.CPC > /dev/null
[ "$(stat -c %s GAME.CPC)" -eq $((65536 + 128)) ] || { echo "conversion failed" >&2; exit 1; }

convert() { "$gorbel" --force --load=0 GAME.BIN GAME.CPC > /dev/null; }
copy() { cat GAME.CPC > COPY.CPC; }

# The nanoseconds that `runs` runs of the command take.
time_runs() {
    local start end i
    start=$(date +%s%N)
    for ((i = 0; i < runs; i++)); do "$1"; done
    end=$(date +%s%N)
    echo $((end - start))
}

gorbel_ns=0
cat_ns=0
for ((round = 0; round < rounds; round++)); do
    gorbel_ns=$((gorbel_ns + $(time_runs convert)))
    cat_ns=$((cat_ns + $(time_runs copy)))
done
cmp -s GAME.CPC COPY.CPC || { echo "cat did not copy the CPC file" >&2; exit 1; }

total=$((runs * rounds))
awk -v g="$gorbel_ns" -v c="$cat_ns" -v n="$total" 'BEGIN {
    printf "gorbel --load (64 KiB): %8.1f us per run\n", g / n / 1000
    printf "cat (the same bytes):   %8.1f us per run\n", c / n / 1000
    printf "ratio gorbel/cat:       %8.2f over %d runs each\n", g / c, n
}'
