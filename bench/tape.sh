#!/usr/bin/env bash
# Times a 64 KiB file put on a new tape (--tape --load, a .cdt) and that tape
# rendered as sound (--wav, 44100 Hz), each as a whole process started from the
# shell, against cp copying a file of the same size as what gorbel writes (the
# .cdt, then the WAV): the least a program that writes that many bytes whole
# costs. Prints the time per run and each ratio. No goal, measured.
#
#   bench/tape.sh [GORBEL [RUNS [ROUNDS]]]
#
# GORBEL defaults to build/gorbel, RUNS (per round and per command) to 20, ROUNDS
# to 5. The commands take turns round by round, so that a slower or faster moment
# of the machine weighs on all alike.
set -euo pipefail

gorbel=$(realpath "${1:-build/gorbel}")
runs=${2:-20}
rounds=${3:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

head -c 65536 /dev/urandom > GAME.BIN
# --force: random bytes could, however rarely, look like a header.
to_cdt() { rm -f game.cdt; "$gorbel" --tape=game.cdt --load=0 --force GAME.BIN; }
to_wav() { "$gorbel" --tape=game.cdt --wav=game.wav; }
to_cdt
to_wav
# The baselines copy files of the very sizes gorbel writes.
head -c "$(stat -c %s game.cdt)" /dev/urandom > same-size.cdt
head -c "$(stat -c %s game.wav)" /dev/urandom > same-size.wav
copy_cdt() { rm -f copy.cdt; cp same-size.cdt copy.cdt; }
copy_wav() { cp same-size.wav copy.wav; }

# The nanoseconds that `runs` runs of the command take.
time_runs() {
    local start end i
    start=$(date +%s%N)
    for ((i = 0; i < runs; i++)); do "$1"; done
    end=$(date +%s%N)
    echo $((end - start))
}

cdt_ns=0 copy_cdt_ns=0 wav_ns=0 copy_wav_ns=0
for ((round = 0; round < rounds; round++)); do
    cdt_ns=$((cdt_ns + $(time_runs to_cdt)))
    copy_cdt_ns=$((copy_cdt_ns + $(time_runs copy_cdt)))
    wav_ns=$((wav_ns + $(time_runs to_wav)))
    copy_wav_ns=$((copy_wav_ns + $(time_runs copy_wav)))
done
# What was timed is a tape that holds the file.
"$gorbel" --tape=game.cdt --get --strip GAME back.bin
cmp -s GAME.BIN back.bin || { echo "the tape does not give the file back" >&2; exit 1; }

total=$((runs * rounds))
awk -v c="$cdt_ns" -v cc="$copy_cdt_ns" -v w="$wav_ns" -v cw="$copy_wav_ns" -v n="$total" \
    -v cdt="$(stat -c %s game.cdt)" -v wav="$(stat -c %s game.wav)" 'BEGIN {
    printf "%-44s %8.2f ms per run\n", "gorbel --tape --load (64 KiB, new .cdt):", c / n / 1e6
    printf "%-44s %8.2f ms per run\n", "cp, " cdt " bytes (as long as the .cdt):", cc / n / 1e6
    printf "%-44s %8.2f over %d runs each; no goal, measured\n", "ratio gorbel/cp, .cdt:", c / cc, n
    printf "%-44s %8.2f ms per run\n", "gorbel --tape --wav (44100 Hz):", w / n / 1e6
    printf "%-44s %8.2f ms per run\n", "cp, " wav " bytes (as long as the WAV):", cw / n / 1e6
    printf "%-44s %8.2f over %d runs each; no goal, measured\n", "ratio gorbel/cp, .wav:", w / cw, n
}'
