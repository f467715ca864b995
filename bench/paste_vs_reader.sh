#!/usr/bin/env bash
# 1 MB pasted into an answer of the menu at a terminal, against a program that
# reads the same bytes in blocks from a fully raw terminal (signal keys off, so
# that the terminal passes the bytes on without looking at each), and against
# the same reader with the signal keys on, as gorbel's raw mode had them before
# it read them itself: all as whole processes in a pseudo-terminal
# (bench/pty_drive.cpp, built here with c++), side by side.
#
#   bench/paste_vs_reader.sh [GORBEL [ROUNDS]]
#
# GORBEL defaults to build/gorbel, ROUNDS to 11. Prints bench/run's result line.
set -euo pipefail
source "$(dirname "$0")/measure.bash"

gorbel=$(realpath "${1:-build/gorbel}")
rounds=${2:-11}
source_dir=$(realpath "$(dirname "$0")")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"${CXX:-c++}" -std=c++20 -O2 -o "$work/pty_drive" "$source_dir/pty_drive.cpp" -lutil
cd "$work"

cp "$source_dir/../samples/HELLO.BIN" HELLO.BIN
# One answer of 1 MB of digits, ended by Enter.
head -c 1048576 /dev/zero | tr '\0' 0 > paste
printf '\r' >> paste
size=$(stat -c %s paste)

# The whole session: choice 1, the pasted answer, the other answers, no, quit.
paste_gorbel() {
    ./pty_drive drive --wait 'Then ? ' --keys 1 --wait 'max FF): ' --send paste \
        --wait 'Alors ? ' --keys $'2\r' --wait 'load address : ' --keys $'0\r' \
        --wait 'execution : ' --keys $'0\r' --wait '(Y/N)?' --keys n \
        --wait 'Then ? ' --keys 3 -- "$gorbel" HELLO.BIN OUT.BIN > /dev/null
}
paste_raw_reader() { ./pty_drive drive --wait ready --send paste -- ./pty_drive raw "$size"; }
paste_signal_reader() { ./pty_drive drive --wait ready --send paste -- ./pty_drive read "$size"; }
paired "$rounds" 1 nothing paste_gorbel paste_raw_reader
ratio_result "1 MB pasted into an answer vs a fully raw reader" 1.2
paired "$rounds" 1 nothing paste_gorbel paste_signal_reader
ratio_result "1 MB pasted into an answer vs a reader with signal keys" 1.0
