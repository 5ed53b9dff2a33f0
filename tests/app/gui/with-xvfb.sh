#!/bin/sh
# Runs a Windows program under Wine on a virtual display of its own, at
# 1280x800 and 150 % (144 dots per inch), as laptops commonly run:
# starts Xvfb on a free display number, runs the program with a Wine prefix
# of its own (so its desktop uses that display), then stops both.
# Usage: with-xvfb.sh PROGRAM.exe [ARGS...]
set -u

prefix="${WINEPREFIX:?WINEPREFIX must be set}-gui"
export WINEPREFIX="$prefix"

xvfb_pid=
cleanup() {
    WINEPREFIX="$prefix" wineserver -k 2>/dev/null
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null
        wait "$xvfb_pid" 2>/dev/null
    fi
}
trap cleanup EXIT INT TERM

# A display number nobody holds; Xvfb refuses one taken meanwhile, and the
# next number is tried.
display=
for n in $(seq 90 160); do
    [ -e "/tmp/.X$n-lock" ] && continue
    [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    tries=0
    while [ $tries -lt 100 ]; do
        if [ -e "/tmp/.X11-unix/X$n" ]; then display=":$n"; break; fi
        kill -0 "$xvfb_pid" 2>/dev/null || break
        tries=$((tries + 1))
        sleep 0.1
    done
    [ -n "$display" ] && break
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
    xvfb_pid=
done
if [ -z "$display" ]; then
    echo "cannot start Xvfb on a free display" >&2
    exit 1
fi
export DISPLAY="$display"

if [ ! -f "$prefix/system.reg" ]; then
    wineboot -i >/dev/null 2>&1
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1
    wineserver -w
fi

wine "$@"
