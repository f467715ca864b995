#!/usr/bin/env bash
# A scripted conversion of a 64 KiB file against cp copying the same bytes (the
# CPC file that the conversion writes), both on tmpfs, as whole processes side by
# side.
#
#   bench/scripted_vs_cp.sh [GORBEL [ROUNDS]]
#
# GORBEL defaults to build/gorbel, ROUNDS to 21 (of 20 runs each). Prints
# bench/run's result line; without a tmpfs (/dev/shm) the job is not measured.
set -euo pipefail
source "$(dirname "$0")/measure.bash"

gorbel=$(realpath "${1:-build/gorbel}")
rounds=${2:-21}
job="scripted 64 KiB conversion on tmpfs vs cp"
if [ "$(stat -f -c %T /dev/shm 2>/dev/null)" != tmpfs ]; then
    result "$job" - x 1.0 "no tmpfs at /dev/shm"
    exit 0
fi
work=$(mktemp -d /dev/shm/gorbel-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

head -c 65536 /dev/urandom > GAME.BIN
# --force: random bytes could, however rarely, look like a header.
convert() { "$gorbel" --force --load=0 GAME.BIN GAME.CPC > /dev/null; }
copy() { cp GAME.CPC COPY.CPC; }
convert
[ "$(stat -c %s GAME.CPC)" -eq $((65536 + 128)) ] || { echo "conversion failed" >&2; exit 1; }
paired "$rounds" 20 nothing convert copy
cmp -s GAME.CPC COPY.CPC || { echo "cp did not copy the CPC file" >&2; exit 1; }
ratio_result "$job" 1.0
