#!/usr/bin/env bash
# A 40 KB BASIC listing tokenised into a CPC file (--tokenise) against cp copying
# the same text, both on tmpfs, as whole processes side by side.
#
#   bench/basic.sh [GORBEL [ROUNDS]]
#
# GORBEL defaults to build/gorbel, ROUNDS to 21 (of 20 runs each). Prints bench/run's
# result line; without a tmpfs (/dev/shm), or with a gorbel older than --tokenise,
# the job is not measured.
set -euo pipefail
source "$(dirname "$0")/measure.bash"

gorbel=$(realpath "${1:-build/gorbel}")
rounds=${2:-21}
job="--tokenise of a 40 KB listing on tmpfs vs cp"
if ! "$gorbel" --help | grep -q -- --tokenise; then
    result "$job" - x 1.5 "this gorbel has no --tokenise"
    exit 0
fi
if [ "$(stat -f -c %T /dev/shm 2>/dev/null)" != tmpfs ]; then
    result "$job" - x 1.5 "no tmpfs at /dev/shm"
    exit 0
fi
work=$(mktemp -d /dev/shm/gorbel-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

# A loader's kind of lines, every kind of item in turn, up to 40 KB.
for ((line = 10; $(stat -c %s listing.bas 2>/dev/null || echo 0) < 40960; line += 10)); do
    case $((line / 10 % 4)) in
        0) echo "$line MODE 1:INK 0,0:INK 1,26:BORDER 0:PAPER 0:PEN 1:LOCATE 1,$((line % 25 + 1))" ;;
        1) echo "$line IF a%>=&3FFF THEN GOSUB $line ELSE b\$=CHR\$(65)+\"LOADING...\":x=x*1.5" ;;
        2) echo "$line DATA 1,2,3,\"a:b\",&FF,-4:' the table of level $line" ;;
        3) echo "$line FOR i=1 TO 10:POKE &4000+i,PEEK(&C000+i):NEXT:REM copy $line" ;;
    esac >> listing.bas
done
tokenise() { "$gorbel" --tokenise listing.bas LISTING.BAS > /dev/null; }
copy() { cp listing.bas copy.bas; }
tokenise
"$gorbel" --list LISTING.BAS | cmp -s - listing.bas || { echo "the listing does not come back" >&2; exit 1; }
paired "$rounds" 20 nothing tokenise copy
cmp -s listing.bas copy.bas || { echo "cp did not copy the listing" >&2; exit 1; }
ratio_result "$job" 1.5
