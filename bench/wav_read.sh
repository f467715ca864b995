#!/usr/bin/env bash
# Recordings of cassettes read back (--tape=REC.wav), made from gorbel's own WAVs by
# bench/wav_damage.cpp (built here with c++), never stored:
#
# - the records read of a tape of 8 files at each damage a deck and a sound card
#   do, as a table; every record at the damages the reader is built for (a speed
#   15 % off, wow and flutter, polarity, level, hum, a dull head, drop-outs,
#   Gaussian noise of 0.34 of the peak) is a rule, the harder noises are shown;
# - --cat of a 5-minute recording (16-bit stereo, 44100 Hz, no damage) against
#   `sox REC.wav -n stats`, which reads every sample once: at most 1.0x;
# - the memory --cat peaks at on a 60-minute recording (635 MB): at most 64 MB.
#
#   bench/wav_read.sh [GORBEL [ROUNDS]]
set -euo pipefail
source "$(dirname "$0")/measure.bash"

gorbel=$(realpath "${1:-build/gorbel}")
rounds=${2:-5}
source_dir=$(realpath "$(dirname "$0")")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"${CXX:-c++}" -std=c++20 -O2 -o wav_damage "$source_dir/wav_damage.cpp"

# 8 files of 1 to 5 KB, at 2000 baud: 28 records.
for ((i = 1; i <= 8; i++)); do head -c $((i * 600)) /dev/urandom > "FILE$i.BIN"; done
"$gorbel" --tape=eight.cdt --new --load=4000 FILE*.BIN
"$gorbel" --tape=eight.cdt --wav=eight.wav
records=$("$gorbel" --tape=eight.cdt --cat=tsv | awk -F'\t' 'NR > 1 && !/^#/ { n += 2 * $2 } END { print n }')

# The records of the files of $1 read whole.
records_read() {
    "$gorbel" --tape="$1" --cat=tsv 2>/dev/null |
        awk -F'\t' 'NR > 1 && !/^#/ && $7 == "ok" { n += 2 * $2 } END { print n + 0 }' || true
}

# damage NAME RULE ARGUMENTS...: the records read at one damage, a rule when RULE is 1.
damage() {
    local name=$1 rule=$2
    shift 2
    ./wav_damage eight.wav damaged.wav "$@"
    local read
    read=$(records_read damaged.wav)
    printf '%-40s %3d of %d records read\n' "$name" "$read" "$records"
    if [ "$rule" = 1 ]; then result "records missed: $name" $((records - read)) records 0; fi
}
damage "none" 1 level 1
damage "speed 0.85" 1 speed 0.85
damage "speed 1.15" 1 speed 1.15
damage "wow 3 % at 0.5 Hz" 1 wow 0.03 0.5
damage "wow 3 % at 4 Hz" 1 wow 0.03 4
damage "flutter 0.5 % at 20 Hz" 1 wow 0.005 20
damage "other polarity" 1 invert
damage "level 1 % of full scale" 1 level 0.01
damage "clipped (level x4)" 1 level 4
damage "offset and hum 0.1 at 50 Hz" 1 hum 0.1 50
damage "hum 0.1 at 60 Hz" 1 hum 0.1 60
damage "low-pass 2 kHz" 1 lowpass 2000
damage "drop-outs of 5 ms every 100 ms" 1 dropout 5
damage "noise 0.22 of the peak" 1 noise 0.22
damage "noise 0.34 of the peak" 1 noise 0.34
damage "noise 0.40 of the peak" 0 noise 0.40
damage "noise 0.45 of the peak" 0 noise 0.45
damage "noise 0.50 of the peak" 0 noise 0.50
damage "low-pass 1.5 kHz" 0 lowpass 1500

# Five minutes: the 70-second sound four times over and a bit, 16-bit stereo.
seconds=$(("$(stat -c %s eight.wav)" / 44100))
./wav_damage eight.wav five.wav stereo $(((300 + seconds - 1) / seconds))
cat_of() { "$gorbel" --tape=five.wav --cat > /dev/null; }
sox_of() { sox five.wav -n stats 2> /dev/null; }
if command -v sox > /dev/null; then
    paired "$rounds" 1 nothing cat_of sox_of
    ratio_result "--cat of a 5-minute recording vs sox stats" 1.0
else
    result "--cat of a 5-minute recording vs sox stats" - x 1.0 "sox is not installed"
fi

if [ -x /usr/bin/time ]; then
    ./wav_damage eight.wav hour.wav stereo $(((3600 + seconds - 1) / seconds))
    rm -f five.wav
    kb=$(/usr/bin/time -f %M "$gorbel" --tape=hour.wav --cat 2>&1 > /dev/null | tail -n 1)
    result "--cat of a 60-minute recording" "$(awk -v k="$kb" 'BEGIN { printf "%.1f", k / 1024 }')" \
        MB 64 "the maximum resident size"
else
    result "--cat of a 60-minute recording" - MB 64 "no /usr/bin/time"
fi
