#!/bin/sh
# Both programs answer --help and --version on standard output with exit status 0 and open no
# window: the window program runs without any display here, so opening one would fail.
# Usage: information_options_test.sh SNIPWELL SNIPWELL_CLI VERSION
set -u
window=$1 cli=$2 version=$3
failed=0
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
check() {  # check NAME EXPECTED-FIRST-LINE PROGRAM ARGS...
    name=$1 expected=$2
    shift 2
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$@" 2>"$errors")
    status=$?
    err=$(cat "$errors")
    first=$(printf '%s\n' "$out" | head -n 1)
    if [ "$status" -ne 0 ] || [ "$first" != "$expected" ] || [ -n "$err" ]; then
        echo "FAIL $name: status $status, first line '$first' (expected '$expected'), stderr '$err'"
        failed=1
    fi
}
for option in --version -V; do
    check "snipwell $option" "snipwell $version" "$window" "$option"
    check "snipwell-cli $option" "snipwell-cli $version" "$cli" "$option"
done
for option in --help -h; do
    check "snipwell $option" "Usage: snipwell [FILE|FOLDER]..." "$window" "$option"
    check "snipwell-cli $option" "Usage: snipwell-cli [OPTION]... FILE..." "$cli" "$option"
done
# Among files too, as long as no "--" came before.
check "snipwell FILE --version" "snipwell $version" "$window" /nonexistent.mp3 --version
exit $failed
