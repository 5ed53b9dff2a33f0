#!/bin/sh
# The man page and the tool's --help agree both ways: every option a
# command's --help names is described in the man page; every option the
# page describes is taken by the commands it is described for, with the
# same short letter; the commands and the exit codes are the same. man
# renders the page without a warning. The bash completion beside the page
# is checked against the tool too.
# Usage: man_page_matches_help.sh VELK MAN_PAGE
set -eu
velk=$1 page=$2
status=0
commands="create sfx list test extract cat update delete diff"
fail() {
    echo "$*"
    status=1
}

# Help to page: every option named.
for command in $commands; do
    for option in $("$velk" "$command" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
        escaped=$(printf '%s' "$option" | sed 's/-/\\\\-/g')
        if ! grep -q -- "$escaped" "$page"; then
            fail "velk $command: $option is not in $page"
        fi
    done
done

# The page's options, one line each: LONG SHORT(or -) COMMAND... The
# commands are those a description names first ("list:", "test,
# extract:"), else those of its section.
items=$(awk '
    function flush(   line, longs, short, cmds, rest, n, i, found) {
        if (state != 2) { state = 0; return }
        line = head
        gsub(/\\-/, "-", line)
        short = "-"
        if (match(line, /(^|[ "])-[A-Za-z]([ "]|$)/)) {
            short = substr(line, RSTART, RLENGTH)
            gsub(/[ "-]/, "", short)
        }
        rest = text
        gsub(/\\-/, "-", rest)
        cmds = ""
        while (match(rest, /(create|sfx|list|test|extract|cat|update|delete|diff)(, (create|sfx|list|test|extract|cat|update|delete|diff))*:/)) {
            found = substr(rest, RSTART, RLENGTH - 1)
            gsub(/,/, "", found)
            cmds = cmds " " found
            rest = substr(rest, RSTART + RLENGTH)
        }
        if (cmds == "") cmds = " " section_commands
        n = 0
        while (match(line, /--[a-z][a-z-]*/)) {
            print substr(line, RSTART, RLENGTH), short cmds
            line = substr(line, RSTART + RLENGTH)
        }
        state = 0
    }
    /^\.SH/ {
        flush()
        section_commands = ""
        if ($0 ~ /CREATE AND SFX/) section_commands = "create sfx"
        else if ($0 ~ /LIST, TEST AND EXTRACT/) section_commands = "list test extract"
        else if ($0 ~ /UPDATE, DELETE AND DIFF/) section_commands = "update delete diff"
        else if ($0 ~ /COMMON/) section_commands = "create sfx list test extract update delete diff"
        next
    }
    /^\.TP/ { flush(); state = 1; next }
    state == 1 { head = $0; text = ""; state = 2; next }
    state == 2 { text = text " " $0 }
    END { flush() }
' "$page")
if [ -z "$items" ]; then
    fail "no options found in $page"
fi

# Page to help: each option is taken by its commands, under its letter.
problems=$(echo "$items" | while read -r option short described; do
    for command in $described; do
        help=$("$velk" "$command" --help)
        if ! printf '%s\n' "$help" | grep -qE -- "^ +(-[A-Za-z], )?$option([ =]|$)"; then
            echo "$page: velk $command does not take $option"
        elif [ "$short" != - ] && ! printf '%s\n' "$help" | grep -qE -- "^ +-$short, $option([ =]|$)"; then
            echo "$page: velk $command does not take -$short for $option"
        fi
    done
done)
[ -z "$problems" ] || fail "$problems"

# Help's letters to the page: "-j, --threads" in a command's help is
# described as -j, --threads.
problems=$(for command in $commands; do
    "$velk" "$command" --help | grep -oE -- '^ +-[A-Za-z], --[a-z][a-z-]*' | while read -r short option; do
        short=${short#-}
        short=${short%,}
        if ! echo "$items" | grep -qE -- "^$option $short( |$)"; then
            echo "velk $command: -$short, $option is not described as such in $page"
        fi
    done
done)
[ -z "$problems" ] || fail "$problems"

# The commands of the general help and of the synopsis.
help_commands=$("$velk" --help | sed -n '/^Commands:/,/^$/p' | awk 'NR > 1 && NF { print $1 }' | sort | tr '\n' ' ')
page_commands=$(sed -n 's/^\.B velk \([a-z][a-z]*\)$/\1/p' "$page" | sort | tr '\n' ' ')
if [ "$help_commands" != "$page_commands" ]; then
    fail "commands: velk --help has $help_commands; the synopsis of $page has $page_commands"
fi

# The exit codes of the general help and of EXIT STATUS.
help_codes=$("$velk" --help | sed -n '/^Exit codes:/,/^$/p' | grep -oE '(^|[ ,:])[0-9]+ [a-z]' | grep -oE '[0-9]+' | sort -n | tr '\n' ' ')
page_codes=$(sed -n '/^\.SH EXIT STATUS/,/^\.SH/p' "$page" | grep -v '^\.' | grep -oE '(^|[ ,])[0-9]+ [a-z]' | grep -oE '[0-9]+' | sort -n | tr '\n' ' ')
if [ -z "$help_codes" ] || [ "$help_codes" != "$page_codes" ]; then
    fail "exit codes: velk --help has $help_codes; $page has $page_codes"
fi

if command -v man >/dev/null 2>&1; then
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null || true)
    if [ -n "$warnings" ]; then
        fail "man warns: $warnings"
    fi
fi

completion="$(dirname "$page")/velk.bash-completion"
if [ -e "$completion" ] && command -v bash >/dev/null 2>&1; then
    bash "$(dirname "$0")/completion_matches_tool.sh" "$velk" "$completion" || status=1
fi
exit $status
