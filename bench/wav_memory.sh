#!/usr/bin/env bash
# The peak memory of a tape rendered as a 100 MB WAV (--wav, 44100 Hz): a tape of
# 30 bytes of tones whose sound lasts 38 minutes. The WAV is written as it is
# rendered, so the peak stays that of a small run whatever the sound's length.
#
#   bench/wav_memory.sh [GORBEL]
set -euo pipefail

source "$(dirname "$0")/measure.bash"

gorbel=$(realpath "${1:-build/gorbel}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# The container's signature, then four pure tones (0x12) of pulses of 35000
# T-states (10 ms, 441 samples), 226757 pulses in all.
tone() { printf '\x12\xb8\x88'"$1"; }
{
    printf 'ZXTape!\x1a\x01\x14'
    tone '\xff\xff'
    tone '\xff\xff'
    tone '\xff\xff'
    tone '\xc8\x75'
} > tones.cdt

peaks=()
for ((i = 0; i < 5; i++)); do
    peaks+=("$(/usr/bin/time -f %M "$gorbel" --tape=tones.cdt --wav=tones.wav 2>&1 >/dev/null)")
done
size=$(stat -c %s tones.wav)
[ "$size" -eq 99999881 ] || { echo "the WAV holds $size bytes, not 99999881" >&2; exit 1; }
result "peak memory of a 100 MB WAV" "$(awk -v k="$(median "${peaks[@]}")" \
    'BEGIN { printf "%.2f", k / 1024 }')" MB 8 "maximum resident size, median of 5"
