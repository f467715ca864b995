#!/usr/bin/env bash
# Times the reading of tapes against tzxlist (fuse-emulator-utils) listing the same
# tape, measures the memory every tape job peaks at on tapes of 16 MB, and times
# the 20th append to a tape against the first:
#
# - --cat of a tape of 20 files of 16 KB: at most 1.0x tzxlist;
# - --cat of a 16 MB tape of each kind (records of 20 bytes, one block of 16 MB,
#   files with no pause between their records, records without a header and
#   without a pause, which the pulse decoder reads, long tones between records of
#   two bytes): at most 2x tzxlist;
# - every job (--cat, --cat=tsv, --get, --put) on each of those tapes and on one
#   of 16 million blocks of a byte: at most 64 MB;
# - the 20th --put of a 16 KB file to a tape: at most 1.3x the first.
#
#   bench/tape_read.sh [GORBEL [ROUNDS]]
#
# GORBEL defaults to build/gorbel, ROUNDS (paired runs, median taken) to 7. Results
# go to standard output in bench/run's format.
set -euo pipefail
source "$(dirname "$0")/measure.bash"

gorbel=$(realpath "${1:-build/gorbel}")
rounds=${2:-7}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# `unit` (bytes given as printf escapes) repeated after a .cdt's signature up to
# 16 MB, in file $1.
hostile() {
    local file=$1 unit=$2 count
    printf "$unit" > unit.bin
    count=$(((16 * 1024 * 1024 - 10) / $(stat -c %s unit.bin)))
    for ((i = 0; i < 1024; i++)); do cat unit.bin; done > k.bin
    printf 'ZXTape!\x1a\x01\x14' > "$file"
    for ((i = 0; i < count / 1024; i++)); do cat k.bin; done >> "$file"
    for ((i = 0; i < count % 1024; i++)); do cat unit.bin; done >> "$file"
}

# A record of 20 bytes: a tone, then the sync bit and the sync byte of a header as
# pure data, and a pause of 1 ms.
hostile records.cdt '\x12\x8f\x04\x2c\x01\x14\x47\x02\x8f\x04\x01\x01\x00\x02\x00\x00\x16\x00'
# 932,066 records of 18 bytes: pure data of two bytes, a sync bit and the sync byte
# of a header, then a pure tone of 33,324 pulses, which is read as the header's
# segment of equal bits and then as the next record's leader.
hostile tones.cdt '\x14\x47\x02\x8f\x04\x08\x00\x00\x02\x00\x00\x16\x2c\x12\x8f\x04\x2c\x82'
# 16 million blocks of one byte (group end).
hostile blocks.cdt '\x22'
# A block 0x11 of 16 MB at 2000 baud.
{ printf 'ZXTape!\x1a\x01\x14\x11\x8f\x04\x47\x02\x47\x02\x47\x02\x8f\x04\x00\x10\x08\xb8\x0b'
  printf '\xe0\xff\xff'; head -c $((0xffffe0)) /dev/urandom; } > big.cdt
# Files of 2 KB as gorbel writes them, the pauses after their records taken out.
head -c 2048 /dev/urandom > BLOCK.BIN
"$gorbel" --tape=one.cdt --load=4000 --force BLOCK.BIN
printf '\x00\x00' | dd of=one.cdt bs=1 seek=27 conv=notrunc status=none
printf '\x00\x00' | dd of=one.cdt bs=1 seek=309 conv=notrunc status=none
tail -c +14 one.cdt > pair.bin
{ printf 'ZXTape!\x1a\x01\x14'; for ((i = 0; i < 7000; i++)); do cat pair.bin; done; } > nopause.cdt
# Records of 2 KB with no header, as a tone, a sync bit and pure data, with no
# pause between them: the pulse decoder reads them, as they run on into each other.
{ printf '\x12\x8f\x04\x00\x10\x13\x02\x47\x02\x47\x02\x14\x47\x02\x8f\x04\x08\x00\x00\x00\x08\x00'
  printf '\x16'; head -c 2047 /dev/urandom; } > runon.bin
{ printf 'ZXTape!\x1a\x01\x14'; for ((i = 0; i < 8000; i++)); do cat runon.bin; done; } > runon.cdt
# 20 files of 16 KB as gorbel writes them.
for ((i = 1; i <= 20; i++)); do head -c 16384 /dev/urandom > "FILE$i.BIN"; done
for ((i = 1; i <= 20; i++)); do "$gorbel" --tape=twenty.cdt --load=4000 --force "FILE$i.BIN"; done
for ((i = 1; i <= 19; i++)); do "$gorbel" --tape=nineteen.cdt --load=4000 --force "FILE$i.BIN"; done

cat_of() { "$gorbel" --tape="$tape" --cat > /dev/null 2>&1 || [ $? -eq 5 ]; }
tzxlist_of() { tzxlist "$tape" > /dev/null 2>&1 || true; }
if command -v tzxlist > /dev/null; then
    tape=twenty.cdt
    paired "$rounds" 5 nothing cat_of tzxlist_of
    ratio_result "--cat of 20 files of 16 KB vs tzxlist" 1.0
    for tape in records.cdt big.cdt nopause.cdt runon.cdt tones.cdt; do
        paired 3 1 nothing cat_of tzxlist_of
        ratio_result "--cat of a 16 MB tape ($tape) vs tzxlist" 2.0
    done
else
    result "--cat vs tzxlist" - x 1.0 "tzxlist (fuse-emulator-utils) is not installed"
fi

if [ -x /usr/bin/time ]; then
    peak=0
    for tape in records.cdt blocks.cdt big.cdt nopause.cdt runon.cdt tones.cdt; do
        for job in --cat --cat=tsv "--get NOPE" "--put FILE1.BIN"; do
            cp "$tape" job.cdt
            # shellcheck disable=SC2086
            /usr/bin/time -f %M -o kb.txt "$gorbel" --tape=job.cdt $job > /dev/null 2>&1 || true
            kb=$(tail -n 1 kb.txt)
            if ((kb > peak)); then peak=$kb; fi
        done
    done
    result "the most any tape job peaks at, on 16 MB tapes" "$(awk -v k="$peak" \
        'BEGIN { printf "%.1f", k / 1024 }')" MB 64 "the maximum resident size"
else
    result "the most any tape job peaks at, on 16 MB tapes" - MB 64 "no /usr/bin/time"
fi

fresh_tape() { rm -f first.cdt; cp nineteen.cdt twentieth.cdt; }
first_put() { "$gorbel" --tape=first.cdt --load=4000 --force FILE20.BIN; }
twentieth_put() { "$gorbel" --tape=twentieth.cdt --load=4000 --force FILE20.BIN; }
paired "$rounds" 10 fresh_tape twentieth_put first_put
ratio_result "the 20th append of 16 KB vs the first" 1.3
