# What the benchmarks share, sourced by each bench/*.sh: timing whole processes
# side by side and printing a result line in bench/run's format.

# The wall time of one run of "$@" in microseconds, in ELAPSED_US. The command's
# own output is its business: redirect it where it is called. Returns the
# command's status.
time_once() {
    local start=$EPOCHREALTIME end status=0
    "$@" || status=$?
    end=$EPOCHREALTIME
    ELAPSED_US=$((10#${end//[.,]/} - 10#${start//[.,]/}))
    return "$status"
}

# The median of the numbers given, one argument each.
median() {
    printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
        if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# paired ROUNDS BATCH PREPARE MINE THEIRS
# Runs the shell functions MINE and THEIRS side by side: each round runs each of
# them BATCH times (PREPARE before each run, untimed), the two taking turns at
# going first, and pairs the two times of the round. Sets RATIO to the median of
# the rounds' ratios MINE/THEIRS, MINE_US and THEIRS_US to the median times of one
# run. A function that fails ends the benchmark.
paired() {
    local rounds=$1 batch=$2 prepare=$3 mine=$4 theirs=$5
    local round i which mine_total theirs_total
    local -a ratios=() mine_times=() theirs_times=()
    for ((round = 0; round < rounds; round++)); do
        mine_total=0
        theirs_total=0
        local -a order=("$mine" "$theirs")
        if ((round % 2)); then order=("$theirs" "$mine"); fi
        for which in "${order[@]}"; do
            for ((i = 0; i < batch; i++)); do
                "$prepare"
                time_once "$which" || { echo "$which failed" >&2; exit 1; }
                if [ "$which" = "$mine" ]; then
                    mine_total=$((mine_total + ELAPSED_US))
                else
                    theirs_total=$((theirs_total + ELAPSED_US))
                fi
            done
        done
        ratios+=("$(awk -v m="$mine_total" -v t="$theirs_total" 'BEGIN { print m / t }')")
        mine_times+=($((mine_total / batch)))
        theirs_times+=($((theirs_total / batch)))
    done
    RATIO=$(median "${ratios[@]}")
    MINE_US=$(median "${mine_times[@]}")
    THEIRS_US=$(median "${theirs_times[@]}")
}

# result JOB VALUE UNIT LIMIT [NOTE]: one result line in bench/run's format.
result() {
    local IFS=$'\t'
    echo "result$IFS$*"
}

# ratio_result JOB LIMIT: the result line of the last `paired`, its ratio rounded
# to two decimals, with both median times as its note.
ratio_result() {
    result "$1" "$(printf '%.2f' "$RATIO")" x "$2" \
        "$(awk -v m="$MINE_US" -v t="$THEIRS_US" \
            'BEGIN { printf "%.2f ms vs %.2f ms a run", m / 1000, t / 1000 }')"
}

# nothing: a PREPARE that prepares nothing.
nothing() { :; }
