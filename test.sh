#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the full build, the Debian package
# and its checks (packaging/check_package.sh), then the engine's tests again under
# AddressSanitizer+UndefinedBehaviorSanitizer and under ThreadSanitizer, then the Windows
# build: cross-built with mingw-w64 and tested under Wine.
# Set SNIPWELL_SKIP_SANITIZERS=1 to leave out the sanitizer builds, SNIPWELL_SKIP_WINDOWS=1 to
# leave out the Windows build (quick local runs; CI runs everything).
set -euo pipefail
cd "$(dirname "$0")"

# Each stage's time, printed at the end (the README's table of times comes from these lines).
times=()
stage_start=$SECONDS
stage() {  # <name of the stage that just ended>
    times+=("$(printf '%-52s %3d min %02d s' "$1" $(((SECONDS - stage_start) / 60)) $(((SECONDS - stage_start) % 60)))")
    stage_start=$SECONDS
}

./scripts/install-deps.sh
stage "installing the packages"

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

# The Windows stage's libraries and Qt take half an hour to build the first time on a machine
# (later runs find them in the cache): they are built meanwhile at the lowest priority, on
# what the Linux stages leave of the processors (their tests wait on timers and processes
# much of the time). The Windows stage waits for them (the cache's locks) and says why if
# they failed.
libraries_pid=
if [ "${SNIPWELL_SKIP_WINDOWS:-0}" != "1" ]; then
    mkdir -p build-windows
    # setsid makes it a session of its own. Where the kernel schedules each session's processes
    # as a group (autogroup), a nice value only counts within its session: the new session's
    # own weight is lowered too, or the two would share the processors equally.
    SNIPWELL_JOBS=$jobs setsid bash -c 'echo 19 2>/dev/null >/proc/self/autogroup
        exec nice -n 19 ./scripts/build-windows.sh --libraries-only' \
        >build-windows/libraries.log 2>&1 &
    libraries_pid=$!  # its own process group (setsid), stopped with everything it started
    trap '[ -z "$libraries_pid" ] || kill -- "-$libraries_pid" 2>/dev/null || true' EXIT
fi

build_and_test() {  # <build dir> <target> <ctest args...> -- <cmake args...>
    local dir=$1 target=$2; shift 2
    local ctest_args=()
    while [ "$1" != "--" ]; do ctest_args+=("$1"); shift; done
    shift
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$dir" -j "$jobs" --target "$target"
    (cd "$dir" && ctest --output-on-failure -j "$jobs" "${ctest_args[@]}")
}

echo "== build and test"
build_and_test build all --
stage "Linux build and tests"
echo "== the Debian package"
packaging/check_package.sh build
stage "the Debian package and its checks"
if [ "${SNIPWELL_SKIP_SANITIZERS:-0}" != "1" ]; then
    echo "== engine tests under AddressSanitizer + UndefinedBehaviorSanitizer"
    build_and_test build-asan engine_tests -L engine -- -DSNIPWELL_SANITIZE=address -DSNIPWELL_GUI=OFF
    stage "engine tests under ASan+UBSan"
    echo "== engine tests under ThreadSanitizer"
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
        build_and_test build-tsan engine_tests -L engine -- -DSNIPWELL_SANITIZE=thread -DSNIPWELL_GUI=OFF
    stage "engine tests under TSan"
fi
if [ "${SNIPWELL_SKIP_WINDOWS:-0}" != "1" ]; then
    echo "== Windows build (mingw-w64), tested under Wine"
    wait "$libraries_pid" || echo "(the libraries' build in the background failed; trying again)"
    libraries_pid=
    SNIPWELL_JOBS=$jobs ./scripts/build-windows.sh build-windows
    stage "Windows build (libraries and Qt from the cache or built)"
    SNIPWELL_JOBS=$jobs ./scripts/test-windows.sh build-windows build
    stage "Windows tests under Wine"
fi
printf '%s\n' "${times[@]}"
echo "All tests passed in $((SECONDS / 60)) min $((SECONDS % 60)) s."
