#!/usr/bin/env bash
# Times building a disc image of 20 files of 3 KB: gorbel in one call against the
# standard CP/M tools doing the same (dskform, then one cpmcp a file), each as
# whole processes started from the shell, over repeated rounds, and prints the time
# per disc and their ratio. The goal is at most half the tools' time.
#
#   bench/disc_vs_cpmtools.sh [GORBEL [ROUNDS]]
#
# GORBEL defaults to build/gorbel, ROUNDS to 20. The two take turns round by round,
# so that a slower or faster moment of the machine weighs on both alike. Needs
# cpmtools and libdsk-utils (apt-get install cpmtools libdsk-utils); not run by CI.
set -euo pipefail

gorbel=$(realpath "${1:-build/gorbel}")
rounds=${2:-20}
command -v dskform >/dev/null && command -v cpmcp >/dev/null ||
    { echo "needs dskform and cpmcp (apt-get install cpmtools libdsk-utils)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

files=()
for ((i = 0; i < 20; i++)); do
    head -c 3072 /dev/urandom > "FILE$i.BIN"
    files+=("FILE$i.BIN")
done

with_gorbel() {
    rm -f gorbel.dsk
    "$gorbel" --disc=gorbel.dsk --put "${files[@]}"
}
with_tools() {
    rm -f tools.dsk
    dskform -type edsk -format cpcdata tools.dsk > /dev/null 2>&1
    for file in "${files[@]}"; do cpmcp -f cpcdata tools.dsk "$file" "0:$file"; done
}

# The nanoseconds that one run of the command takes.
time_run() {
    local start end
    start=$(date +%s%N)
    "$1"
    end=$(date +%s%N)
    echo $((end - start))
}

gorbel_ns=0
tools_ns=0
for ((round = 0; round < rounds; round++)); do
    gorbel_ns=$((gorbel_ns + $(time_run with_gorbel)))
    tools_ns=$((tools_ns + $(time_run with_tools)))
done
# Both discs hold the same files.
for file in "${files[@]}"; do
    cpmcp -f cpcdata gorbel.dsk "0:$file" check
    cmp -s "$file" <(head -c 3072 check) || { echo "gorbel's disc lacks $file" >&2; exit 1; }
done

awk -v g="$gorbel_ns" -v t="$tools_ns" -v n="$rounds" 'BEGIN {
    printf "gorbel --disc --put (20 x 3 KB):  %8.1f ms per disc\n", g / n / 1e6
    printf "dskform + 20 cpmcp:               %8.1f ms per disc\n", t / n / 1e6
    printf "ratio gorbel/tools:               %8.3f over %d discs each\n", g / t, n
}'
