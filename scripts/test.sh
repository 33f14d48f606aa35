#!/usr/bin/env bash
# Installs what the tests need (Debian packages, when missing), then builds and
# runs the whole suite twice: optimised, and with AddressSanitizer and
# UndefinedBehaviorSanitizer; then cross-builds the Windows DLL and runs its
# checks under Wine (scripts/test-wine.sh).  Also checks formatting and the
# clang-tidy profile.  Exits non-zero on any failure or finding.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/install-deps.sh g++ cmake make libgtest-dev ffmpeg clang-format clang-tidy \
  libcli11-dev nlohmann-json3-dev libsqlite3-dev python3 clang-14 libclang-rt-14-dev

jobs=$(nproc)
corpus="$root/build/corpus"

run_config() {
  local name=$1; shift
  echo "== build: $name"
  cmake -S . -B "build/$name" -DMEDIAINSPECT_CORPUS_DIR="$corpus" "$@" >/dev/null
  cmake --build "build/$name" -j "$jobs"
  echo "== test: $name"
  (cd "build/$name" && ctest --output-on-failure -j "$jobs")
}

run_config release -DCMAKE_BUILD_TYPE=Release
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_config sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMEDIAINSPECT_SANITIZE=ON

# The index job runs on a thread of its own: its tests again under
# ThreadSanitizer, in a small test binary of their own.
echo "== build: thread sanitizer (index job)"
cmake -S . -B build/tsan -DMEDIAINSPECT_CORPUS_DIR="$corpus" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMEDIAINSPECT_SANITIZE_THREAD=ON >/dev/null
cmake --build build/tsan -j "$jobs" --target mediainspect_thread_tests
echo "== test: thread sanitizer (index job)"
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 build/tsan/tests/mediainspect_thread_tests \
  --gtest_brief=1

# Every fuzz target for a short time from its kept corpus (fuzz/corpus/):
# fails on any crash, leak, timeout or out-of-range result.
scripts/fuzz.sh --smoke

echo "== windows"
# The Windows build under Wine; it compares the Windows tool with the
# optimised Linux build above.
scripts/test-wine.sh build/release

echo "== format"
git ls-files '*.h' '*.cpp' | xargs -r clang-format --dry-run --Werror

echo "== clang-tidy"
mapfile -t tidy_files < <(git ls-files 'src/*.cpp' 'tools/*.cpp' | grep -v '_win32\.cpp$')
if [ ${#tidy_files[@]} -gt 0 ]; then
  # clang-tidy counts the diagnostics it suppresses in system headers on
  # stderr ("N warnings generated"); only real findings are shown.
  printf '%s\n' "${tidy_files[@]}" |
    xargs -r -P "$jobs" -n 4 clang-tidy -p build/release --quiet 2>&1 |
    { grep -v -E '^[0-9]+ warnings? generated\.$' || true; }
fi
echo "== all checks passed"
