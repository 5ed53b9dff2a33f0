#!/bin/sh
# Every option that a command's --help names is described in the man page,
# and man renders the page without a warning.
# Usage: man_page_matches_help.sh VELK MAN_PAGE
set -eu
velk=$1 page=$2
status=0
for command in create sfx list test extract; do
    for option in $("$velk" "$command" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
        escaped=$(printf '%s' "$option" | sed 's/-/\\\\-/g')
        if ! grep -q -- "$escaped" "$page"; then
            echo "velk $command: $option is not in $page"
            status=1
        fi
    done
done
if command -v man >/dev/null 2>&1; then
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null || true)
    if [ -n "$warnings" ]; then
        echo "man warns: $warnings"
        status=1
    fi
fi
exit $status
