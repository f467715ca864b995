#!/usr/bin/env bash
# The disc jobs against the CP/M tools, as whole processes side by side:
#   - taking all 64 files off a full disc in one call (--get '*' --to=DIR) vs
#     one `cpmcp -f cpcdata IMAGE '0:*' DIR`, into a folder on disk (cpmcp then
#     `sync -f DIR`, as durable as gorbel) and on tmpfs;
#   - 64 files of 2 KB onto a new image in one call vs `dskform` and one `cpmcp`
#     with the 64 files;
#   - --cat of a full image vs `cpmls -f cpcdata`;
#   - the peak memory of that 64-file put.
#
#   bench/disc_vs_cpmtools.sh [GORBEL [ROUNDS]]
#
# GORBEL defaults to build/gorbel, ROUNDS to 21. Prints bench/run's result lines.
# Needs cpmtools and libdsk-utils (apt-get install cpmtools libdsk-utils).
set -euo pipefail
source "$(dirname "$0")/measure.bash"

gorbel=$(realpath "${1:-build/gorbel}")
rounds=${2:-21}
for tool in dskform cpmcp cpmls; do
    command -v "$tool" >/dev/null || {
        echo "needs $tool (apt-get install cpmtools libdsk-utils)" >&2
        exit 1
    }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# 64 files of 2 KB, for the put.
mkdir small
small=()
for ((i = 0; i < 64; i++)); do
    head -c 2048 /dev/urandom > "small/FILE$i.BIN"
    small+=("small/FILE$i.BIN")
done

# A full disc: 64 entries, every block used (50 files of 3 KB, 14 of 2 KB), made
# by the CP/M tools.
mkdir full
full=()
for ((i = 0; i < 64; i++)); do
    head -c $((i < 50 ? 3072 : 2048)) /dev/urandom > "full/F$i.BIN"
    full+=("full/F$i.BIN")
done
dskform -type edsk -format cpcdata full.dsk > /dev/null 2>&1
cpmcp -f cpcdata full.dsk "${full[@]}" 0:

# ---- All 64 files out in one call, into a folder on this disc and on tmpfs. On
# a disc gorbel flushes the files to it before they take their names (one
# syncfs) and the folder after (one fsync), which cpmcp does not: there cpmcp is
# followed by `sync -f` of the folder, for the same durability. On tmpfs, where a
# flush costs nothing, the two do the same work, and gorbel is held to 0.9.
get_all() {
    local where=$1 out=$2 limit=$3 flush=$4
    fresh_dirs() { rm -rf "$out/out-g" "$out/out-t" && mkdir "$out/out-g" "$out/out-t"; }
    get_gorbel() { "$gorbel" --disc=full.dsk --get '*' --to="$out/out-g" > /dev/null 2>&1; }
    get_tools() {
        cpmcp -f cpcdata full.dsk '0:*' "$out/out-t" && { [ -z "$flush" ] || sync -f "$out/out-t"; }
    }
    fresh_dirs
    local job="all 64 files off a full disc vs one cpmcp${flush:+ + sync -f}, $where"
    if ! get_gorbel; then
        result "$job" - x "$limit" "gorbel refuses --get '*' --to=DIR"
        return
    fi
    get_tools
    # cpmcp writes the names in lower case, gorbel as the disc holds them.
    [ "$(ls "$out/out-g" | wc -l)" -eq "$(ls "$out/out-t" | wc -l)" ] ||
        { echo "gorbel took other files" >&2; exit 1; }
    for file in "$out"/out-t/*; do
        name=$(basename "$file")
        cmp -s "$file" "$out/out-g/${name^^}" ||
            { echo "gorbel's ${name^^} differs from cpmcp's" >&2; exit 1; }
    done
    paired "$rounds" 5 fresh_dirs get_gorbel get_tools
    ratio_result "$job" "$limit"
}
get_all "on disk" "$work" 1.0 sync
if [ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ]; then
    shm=$(mktemp -d /dev/shm/gorbel-bench.XXXXXX)
    trap 'rm -rf "$work" "$shm"' EXIT
    get_all "on tmpfs" "$shm" 0.9 ""
else
    result "all 64 files off a full disc vs one cpmcp, on tmpfs" - x 0.9 "no tmpfs at /dev/shm"
fi

# ---- 64 files of 2 KB onto a new image
no_images() { rm -f gorbel.dsk tools.dsk; }
put_gorbel() { "$gorbel" --disc=gorbel.dsk --put "${small[@]}" > /dev/null; }
put_tools() {
    dskform -type edsk -format cpcdata tools.dsk > /dev/null 2>&1
    cpmcp -f cpcdata tools.dsk "${small[@]}" 0:
}
no_images
put_gorbel
for file in "${small[@]}"; do
    cpmcp -f cpcdata gorbel.dsk "0:${file#small/}" check
    cmp -s "$file" <(head -c 2048 check) || { echo "gorbel's disc lacks $file" >&2; exit 1; }
done
paired "$rounds" 5 no_images put_gorbel put_tools
ratio_result "64 files of 2 KB onto a new image vs dskform + cpmcp" 0.7

# ---- The listing of a full image
cat_gorbel() { "$gorbel" --disc=full.dsk --cat > /dev/null; }
cat_tools() { cpmls -f cpcdata full.dsk > /dev/null; }
cat_gorbel
paired "$rounds" 10 nothing cat_gorbel cat_tools
ratio_result "--cat of a full image vs cpmls" 1.0

# ---- Peak memory of the put
peaks=()
for ((i = 0; i < 5; i++)); do
    no_images
    peaks+=("$(/usr/bin/time -f %M "$gorbel" --disc=gorbel.dsk --put "${small[@]}" 2>&1 >/dev/null)")
done
result "peak memory of the 64-file put" "$(awk -v k="$(median "${peaks[@]}")" \
    'BEGIN { printf "%.2f", k / 1024 }')" MB 4 "maximum resident size, median of 5"
