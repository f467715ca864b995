# Bash completion of gorbel(1): its options, the values of the options that have
# a few, disc images after --disc, tapes after --tape, and after --get, --info,
# --erase or --list the names on that image, as gorbel's listing for scripts (--cat=tsv)
# gives them. It needs bash alone: the bash-completion package's helpers are not
# used.

# Prints the options, one a line; an option that needs a value ends in "=", and one
# whose value is optional comes both ways.
_gorbel_options() {
    printf '%s\n' --load= --exec= --user= --type= --force --info --strip --help --version \
        --disc= --put --cat --cat= --get --to= --erase --format --format= --as= \
        --read-only --system --tape= --speed= --wav= --rate= --tokenise --list --basic= --new --text= \
        --cdt= --channel= --quiet --
}

# True when option $1 takes its value from the next word as well as after "=".
_gorbel_takes_next() {
    case $1 in
        --load | --exec | --user | --type | --disc | --as | --to | --tape | --speed | --wav | --rate | \
            --text | --basic | --cdt | --channel)
            return 0 ;;
    esac
    return 1
}

# Prints the words that a file name typed as $1 may become: folders, and files
# whose name ends in the extension $2 (any case; every file when $2 is empty).
_gorbel_files() {
    local pattern='*'
    if [[ -n $2 ]]; then
        local extension=$2 letter index
        pattern='*.'
        for ((index = 0; index < ${#extension}; index++)); do
            letter=${extension:index:1}
            pattern+="[${letter,}${letter^}]"
        done
    fi
    compgen -d -- "$1"
    compgen -f -X "!$pattern" -- "$1"
}

# Prints what the value of option $1 typed as $2 may become.
_gorbel_values() {
    case $1 in
        --disc) _gorbel_files "$2" dsk ;;
        --tape)
            _gorbel_files "$2" cdt
            compgen -f -X '!*.[wW][aA][vV]' -- "$2" ;;
        --cdt) _gorbel_files "$2" cdt ;;
        --wav) _gorbel_files "$2" wav ;;
        --to) compgen -d -- "$2" ;;
        --format) printf '%s\n' data system vendor ibm d1 d2 d10 d20 d40 d80 ;;
        --cat) printf '%s\n' tsv ;;
        --speed) printf '%s\n' 1000 2000 ;;
        --rate) printf '%s\n' 44100 48000 22050 ;;
        --channel) printf '%s\n' left right mix ;;
        --basic) printf '%s\n' 1.0 1.1 ;;
    esac
}

# Lets readline treat the replies as file names (a "/" after a folder, special
# characters quoted) when option $1 names a file.
_gorbel_file_values() {
    case $1 in
        --disc | --tape | --wav | --cdt | --to) compopt -o filenames 2>/dev/null ;;
    esac
    return 0
}

# Prints a word of the command line as the program would get it, for the simple
# forms a user types: quotes around it, "\ " for a space and "~/" in front.
_gorbel_unquote() {
    local word=$1
    if [[ $word == \'*\' || $word == \"*\" ]]; then
        word=${word:1:${#word}-2}
    else
        word=${word//\\ / }
    fi
    [[ $word == '~/'* ]] && word=$HOME/${word:2}
    printf '%s' "$word"
}

# Prints the names on the image $3 (--disc or --tape, in $2) of user area $4 (any
# when empty), read with program $1's --cat=tsv: the column that its first line
# calls "name", of every later line but the last, which starts with "#". A disc
# lists the user area first and the name second, a tape the name first. A listing
# that takes more than a second (a huge or hostile image, a slow disc) is given up,
# the program stopped, and nothing is offered, so that the shell never freezes.
_gorbel_names() {
    local program=$1 kind=$2 image=$3 wanted=$4 name_column=-1 user_column=-1 index rest
    local listing=
    local -a lines=() fields=()
    # One read of the whole listing, to its end, bounded by one time-out.
    IFS= read -r -d '' -t 1 listing < <(exec "$program" "$kind=$image" --cat=tsv 2>/dev/null)
    if (($? > 128)); then
        kill "$!" 2>/dev/null
        return 0
    fi
    mapfile -t lines <<<"${listing%$'\n'}"
    ((${#lines[@]} > 0)) && [[ -n ${lines[0]} ]] || return 0
    IFS=$'\t' read -r -a fields <<<"${lines[0]}"
    for index in "${!fields[@]}"; do
        case ${fields[index]} in
            name) name_column=$index ;;
            user) user_column=$index ;;
        esac
    done
    ((name_column >= 0)) || return 0
    for ((index = 1; index < ${#lines[@]}; index++)); do
        [[ ${lines[index]} == '#'* ]] && continue
        # Fields one by one, so that an empty one keeps its place.
        fields=()
        rest=${lines[index]}$'\t'
        while [[ $rest == *$'\t'* ]]; do
            fields+=("${rest%%$'\t'*}")
            rest=${rest#*$'\t'}
        done
        [[ -z ${fields[name_column]-} ]] && continue
        ((user_column >= 0)) && [[ -n $wanted && ${fields[user_column]-} != "$wanted" ]] && continue
        printf '%s\n' "${fields[name_column]}"
    done
}

# Prints the user area that the words in $@ name with --user (hexadecimal, as the
# program reads it), 0 when none does; nothing when the value is no number.
_gorbel_user() {
    local value=0 index
    local -a words=("$@")
    for ((index = 0; index < ${#words[@]}; index++)); do
        case ${words[index]} in
            --user=*) value=${words[index]#*=} ;;
            --user) value=${words[index + 1]-} ;;
        esac
    done
    # The prefixes the program reads: &H (BASIC's), & and # (the CPC's), 0x.
    value=${value#&[hH]}
    value=${value#[&#]}
    value=${value#0[xX]}
    [[ $value =~ ^[0-9A-Fa-f]+$ ]] && printf '%d' "$((16#$value))"
}

# Fills COMPREPLY with the words that the one being typed may become.
_gorbel() {
    COMPREPLY=()
    # Bash cuts "--disc=ga" into "--disc", "=" and "ga" when "=" is in COMP_WORDBREAKS:
    # the words are joined again, and only the part after "=" is replaced.
    local -a words=()
    local index word glue=0
    for ((index = 1; index <= COMP_CWORD; index++)); do
        word=${COMP_WORDS[index]-}
        if ((glue)); then
            words[-1]+=$word
            glue=0
        elif [[ $word == = && ${#words[@]} -gt 0 && ${words[-1]} == --?* && ${words[-1]} != *=* ]]; then
            words[-1]+='='
            glue=1
        else
            words+=("$word")
        fi
    done
    local current=${words[-1]}
    unset 'words[-1]'
    local replaced=${COMP_WORDS[COMP_CWORD]-}
    [[ $replaced == = ]] && replaced=
    local lead=${current:0:${#current}-${#replaced}}

    local program=${COMP_WORDS[0]}
    [[ $program == '~/'* ]] && program=$HOME/${program:2}

    # What the earlier words ask for: the image, the job, the names given so far.
    local kind= image= job= ended=0 names=0 previous=
    for ((index = 0; index < ${#words[@]}; index++)); do
        word=${words[index]}
        if ((!ended)) && [[ $word == --* ]]; then
            case $word in
                --) ended=1 ;;
                --disc=* | --tape=*) kind=${word%%=*} image=${word#*=} ;;
                --disc | --tape) kind=$word image=${words[index + 1]-} ;;
                --get | --info | --erase | --list) job=$word ;;
            esac
            if [[ $word != *=* ]] && _gorbel_takes_next "$word"; then
                ((index++))
            fi
        else
            ((names++))
        fi
    done
    ((${#words[@]} > 0)) && previous=${words[-1]}

    local -a candidates=()
    local quoted=0
    if ((!ended)) && [[ $current == --*=* ]]; then
        local option=${current%%=*}
        _gorbel_file_values "$option"
        mapfile -t candidates < <(_gorbel_values "$option" "${current#*=}")
        candidates=("${candidates[@]/#/$option=}")
    elif ((!ended)) && [[ -n $previous && $previous != *=* ]] && _gorbel_takes_next "$previous"; then
        _gorbel_file_values "$previous"
        mapfile -t candidates < <(_gorbel_values "$previous" "$current")
    elif ((!ended)) && [[ $current == -* ]]; then
        mapfile -t candidates < <(_gorbel_options)
    elif [[ -n $job && -n $image ]]; then
        local user=
        [[ $kind == --disc ]] && user=$(_gorbel_user "${words[@]}")
        mapfile -t candidates < <(_gorbel_names "$program" "$kind" "$(_gorbel_unquote "$image")" "$user")
        # After the first name, --get takes a file to write to as well.
        [[ $job == --get ]] && ((names > 0)) && mapfile -t -O "${#candidates[@]}" candidates < <(_gorbel_files "$current")
        quoted=1
    else
        compopt -o filenames 2>/dev/null
        mapfile -t candidates < <(_gorbel_files "$current")
    fi

    local candidate bare
    bare=$(_gorbel_unquote "$current")
    for candidate in "${candidates[@]}"; do
        if ((quoted)); then
            # Names are matched in either case, as the program upper-cases them, and
            # quoted for the shell: "MY\x20GAME.BIN" must reach the program as it is.
            [[ ${candidate,,} == "${bare,,}"* ]] || continue
            printf -v candidate '%q' "$candidate"
        else
            [[ $candidate == "$current"* ]] || continue
        fi
        COMPREPLY+=("${candidate#"$lead"}")
    done
    # An option that needs its value is not ended by a space.
    if ((${#COMPREPLY[@]} == 1)) && [[ ${COMPREPLY[0]} == *= ]]; then
        compopt -o nospace 2>/dev/null
    fi
    return 0
}

complete -F _gorbel gorbel
