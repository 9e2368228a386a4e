#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the full build, the Debian package
# and its checks (packaging/check_package.sh), then the engine's tests again under
# AddressSanitizer+UndefinedBehaviorSanitizer and under ThreadSanitizer, then the Windows
# build: cross-built with mingw-w64 and tested under Wine.
# Set SNIPWELL_SKIP_SANITIZERS=1 to leave out the sanitizer builds, SNIPWELL_SKIP_WINDOWS=1 to
# leave out the Windows build (quick local runs; CI runs everything).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen

build_and_test() {  # <build dir> <ctest args...> -- <cmake args...>
    local dir=$1; shift
    local ctest_args=()
    while [ "$1" != "--" ]; do ctest_args+=("$1"); shift; done
    shift
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
    (cd "$dir" && ctest --output-on-failure -j "$jobs" "${ctest_args[@]}")
}

echo "== build and test"
build_and_test build --
echo "== the Debian package"
packaging/check_package.sh build
if [ "${SNIPWELL_SKIP_SANITIZERS:-0}" != "1" ]; then
    echo "== engine tests under AddressSanitizer + UndefinedBehaviorSanitizer"
    build_and_test build-asan -L engine -- -DSNIPWELL_SANITIZE=address -DSNIPWELL_GUI=OFF
    echo "== engine tests under ThreadSanitizer"
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
        build_and_test build-tsan -L engine -- -DSNIPWELL_SANITIZE=thread -DSNIPWELL_GUI=OFF
fi
if [ "${SNIPWELL_SKIP_WINDOWS:-0}" != "1" ]; then
    echo "== Windows build (mingw-w64), tested under Wine"
    SNIPWELL_JOBS=$jobs ./scripts/build-windows.sh build-windows
    SNIPWELL_JOBS=$jobs ./scripts/test-windows.sh build-windows build
fi
echo "All tests passed."
