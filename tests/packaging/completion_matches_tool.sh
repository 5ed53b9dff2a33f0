#!/bin/bash
# The bash completion offers what velk takes: its commands, each command's
# options, and the values of the options whose values can be listed: the
# ones velk names when it refuses a value, or the powers of two and the
# numbers of the range it gives. Both ways of writing an option's value
# (--name=VALUE, split at "=" or not, and --name VALUE) are completed.
# Usage: completion_matches_tool.sh VELK COMPLETION
set -u
velk=$(cd "$(dirname "$1")" && pwd)/$(basename "$1") completion=$2
status=0
fail() {
    echo "$*"
    status=1
}
# The completion runs "velk COMMAND --help" for the options: this velk.
bin=$(mktemp -d)
trap 'rm -rf "$bin"' EXIT
ln -s "$velk" "$bin/velk"
PATH="$bin:$PATH"
complete() { :; }  # the file registers itself; no completion is running here
# shellcheck disable=SC1090
. "$completion"

# Completes the line (the cursor at its end) as bash would split it, with
# or without "=" among the word breaks; prints the replies sorted, one line.
completions() { # breaks_at_equals line
    local line=$2 word
    COMP_WORDS=()
    if [ "$1" = yes ]; then
        for word in $(printf '%s' "$line" | sed 's/=/ = /g'); do COMP_WORDS+=("$word"); done
    else
        for word in $line; do COMP_WORDS+=("$word"); done
    fi
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    _velk
    printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}

# The words of a refusal: "--method must be sort, context or store, not ..."
# gives "context sort store".
listed_in() {
    sed -n 's/.* must be \(.*\)$/\1/p' | sed 's/, not .*//; s/, / /g; s/ or / /g' | tr ' ' '\n' | sort | tr '\n' ' ' |
        sed 's/ $//'
}
# "a power of two from 64.0 KiB to 1.0 GiB": 64K 128K ... 1G, sorted.
powers_in() {
    local text low high bytes out=""
    text=$(sed -n 's/.* must be a power of two from \(.*\)$/\1/p')
    low=$(bytes_of "${text%% to *}") high=$(bytes_of "${text#* to }")
    ((low > 0 && high > 0)) || return
    for ((bytes = low; bytes <= high; bytes *= 2)); do
        if ((bytes >= 1 << 30)); then out+="$((bytes >> 30))G "
        elif ((bytes >= 1 << 20)); then out+="$((bytes >> 20))M "
        else out+="$((bytes >> 10))K "; fi
    done
    printf '%s' "$out" | tr ' ' '\n' | sort | tr '\n' ' ' | sed 's/ $//'
}
bytes_of() { # "64.0 KiB"
    local number=${1%% *} unit=${1#* }
    number=${number%.0}
    case $unit in KiB) echo $((number << 10)) ;; MiB) echo $((number << 20)) ;; GiB) echo $((number << 30)) ;; esac
}
range_in() { # "must be from 2 to 16"
    local text low high
    text=$(sed -n 's/.* must be from \([0-9]*\) to \([0-9]*\).*/\1 \2/p')
    read -r low high <<<"$text"
    seq "$low" "$high" | sort | tr '\n' ' ' | sed 's/ $//'
}

work=$(mktemp -d)
trap 'rm -rf "$bin" "$work"' EXIT
echo x >"$work/x"
refusal() { (cd "$work" && "$velk" "$@" 2>&1 >/dev/null); }

# option, the values velk takes (from its own refusal), the command.
check_values() {
    local option=$1 expected=$2 command=$3 breaks got
    [ -n "$expected" ] || fail "no values found in velk's refusal of $option"
    if [[ $option == --* ]]; then
        got=$(completions yes "velk $command $option=")
        [ "$got" = "$expected" ] || fail "velk $command $option=: completes '$got', velk takes '$expected'"
        # Without "=" among the word breaks, the reply is the whole word.
        got=$(completions no "velk $command $option=")
        [ "$got" = "$(printf '%s\n' $expected | sed "s/^/$option=/" | sort | tr '\n' ' ' | sed 's/ $//')" ] ||
            fail "velk $command $option= ('=' not a break): completes '$got', velk takes '$expected'"
    fi
    got=$(completions no "velk $command $option ")
    [ "$got" = "$expected" ] || fail "velk $command $option VALUE: completes '$got', velk takes '$expected'"
}
check_values --method "$(refusal create --method=@ a.velk x | listed_in)" create
check_values -m "$(refusal create -m @ a.velk x | listed_in)" create
check_values --filter "$(refusal create --filter=@ a.velk x | listed_in)" create
check_values --target "$(refusal sfx --target=@ a x | listed_in)" sfx
check_values --overwrite "$(refusal extract --overwrite=@ a.velk | listed_in)" extract
check_values --block-size "$(refusal create --block-size=3K a.velk x | powers_in)" create
check_values --memory "$(refusal create -m context --memory=3M a.velk x | powers_in)" create
check_values --order "$(refusal create -m context --order=1 a.velk x | range_in)" create

# A value partly typed, in both forms.
[ "$(completions yes 'velk create --method=co')" = context ] || fail "--method=co does not complete to context"
[ "$(completions no 'velk create --method=co')" = --method=context ] ||
    fail "--method=co (no break at '='): $(completions no 'velk create --method=co')"
[ "$(completions no 'velk extract --overwrite r')" = rename ] || fail "--overwrite r does not complete to rename"

# The commands of velk --help, and each command's options.
help_commands=$("$velk" --help | sed -n '/^Commands:/,/^$/p' | awk 'NR > 1 && NF { print $1 }' | sort | tr '\n' ' ' | sed 's/ $//')
got=$(completions no "velk " | tr ' ' '\n' | grep -v '^-' | sort | tr '\n' ' ' | sed 's/ $//')
[ "$got" = "$help_commands" ] || fail "commands: completes '$got', velk --help has '$help_commands'"
for command in $help_commands; do
    expected=$("$velk" "$command" --help | grep -o -- '--[a-z][a-z-]*' | sort -u | tr '\n' ' ' | sed 's/ $//')
    got=$(completions no "velk $command --")
    [ "$got" = "$expected" ] || fail "velk $command --: completes '$got', its --help has '$expected'"
done

# The options the completion gives values for are those that take one.
value_options=$(for command in $help_commands; do "$velk" "$command" --help; done |
    grep -oE -- '^ +(-[A-Za-z], )?--[a-z][a-z-]*=' | sed 's/=$//; s/,//')
for option in $(declare -f _velk_value_kind | grep -oE -- '(^|[ (])--?[A-Za-z][a-z-]*' | tr -d ' ('); do
    echo "$value_options" | tr ' ' '\n' | grep -qx -- "$option" ||
        fail "the completion completes a value of $option, which no command takes with a value"
done
for option in $(echo "$value_options" | tr ' ' '\n' | sort -u); do
    [ -n "$(_velk_value_kind "$option")" ] || fail "the completion does not know that $option takes a value"
done
exit $status
