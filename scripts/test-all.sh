#!/usr/bin/env bash
# Installs what is needed, checks the layout of the sources, builds every
# configuration and runs every test: the normal build, the portable arithmetic
# backend, the sanitizer build, the fuzzers and the Windows program under Wine.
# Each stage says when it starts and how long it took.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
start=$(date +%s)
stage_start=$start
stage_name=
# stage NAME: ends the stage before (with its time) and starts NAME.
stage() {
  local now
  now=$(date +%s)
  [ -z "$stage_name" ] || printf '== %s: %d s ==\n' "$stage_name" $((now - stage_start))
  stage_name=$1
  stage_start=$now
  [ -z "$1" ] || printf '== %s (at %d s) ==\n' "$1" $((now - start))
}

stage "installing packages"
bash scripts/install-deps.sh

jobs=$(nproc)
fuzz_seconds=${ZT_FUZZ_SECONDS:-30}
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-dummy}

stage "formatting"
bash scripts/check-format.sh

stage "normal build (x87 unit)"
cmake -S . -B build -G Ninja -DZT_WERROR=ON
cmake --build build -j"$jobs"

# The Windows program, built and tested under Wine beside the other
# configurations: its tests mostly wait for Wine and its screens and use
# little of the machine. It needs the normal build's data directory and
# replay checker. Its output is shown when it ends; it runs in a process
# group of its own, which is ended if this script ends first.
windows_log=$root/build/test-windows.log
setsid bash scripts/test-windows.sh >"$windows_log" 2>&1 &
windows=$!
end_windows() {
  if kill -0 "$windows" 2>/dev/null; then
    kill -TERM -- "-$windows" 2>/dev/null || true
    wait "$windows" 2>/dev/null || true
  fi
}
trap end_windows EXIT
printf '== Windows program: cross build, tests under Wine and pictures, in the background (at %d s) ==\n' \
  $(($(date +%s) - start))

stage "normal build: tests"
ctest --test-dir build --output-on-failure -j"$jobs"

stage "portable arithmetic backend (MPFR)"
# It replays the recordings of the normal build's replay check.
cmake -S . -B build-mpfr -G Ninja -DZT_WERROR=ON -DZT_X87_BACKEND=mpfr \
  -DZT_LINUX_PROGRAM=OFF -DZT_BENCHMARKS=OFF -DZT_LINUX_BUILD_DIR="$PWD/build"
cmake --build build-mpfr -j"$jobs"
ctest --test-dir build-mpfr --output-on-failure -j"$jobs"

stage "AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -DZT_WERROR=ON -DZT_SANITIZE=ON -DZT_BENCHMARKS=OFF \
  -DCMAKE_BUILD_TYPE=Debug
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs"

stage "fuzzers (${fuzz_seconds} s each)"
cmake -S . -B build-fuzz -G Ninja -DZT_WERROR=ON -DZT_FUZZ=ON -DZT_TESTS=OFF \
  -DZT_BENCHMARKS=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
cmake --build build-fuzz -j"$jobs" --target zt-fuzzers
bash scripts/run-fuzzers.sh build-fuzz "$fuzz_seconds"

stage "waiting for the Windows program"
windows_status=0
wait "$windows" || windows_status=$?
trap - EXIT
stage ""
echo "== Windows program: cross build, tests under Wine, pictures =="
cat "$windows_log"
[ "$windows_status" -eq 0 ] || { echo "the Windows program's build or tests failed"; exit 1; }

echo "all configurations passed in $(($(date +%s) - start)) s"
