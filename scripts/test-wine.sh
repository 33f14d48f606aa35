#!/usr/bin/env bash
# Cross-builds the Windows DLL, tool, C host and checks with mingw-w64 and
# runs them under Wine (headless, with a prefix of its own in the build
# tree):
#   - the DLL exports exactly the four server functions and needs no DLL
#     beyond the system's;
#   - regsvr32 registers and unregisters it, twice in a row each, checked in
#     the Wine registry;
#   - mediainspect.exe --json prints the same JSON as the Linux tool on every
#     corpus file (the file name aside), and the C host the same container
#     type and video size;
#   - the checks program (tests/windows): class factory, aggregation, unload
#     query, CoCreateInstance, non-ASCII paths, a file larger than 4 GiB, the
#     Win32 platform layer, and index jobs through the index store's own DLL
#     (mediainspect_indexstore.dll, with SQLite built for Windows from
#     Debian's source package by scripts/build-sqlite-mingw.sh), which
#     regsvr32 registers and unregisters as well.
#   scripts/test-wine.sh [LINUX_BUILD_DIR [WINDOWS_BUILD_DIR]]
# (defaults build/release, the optimised build of scripts/test.sh, and
# build/windows)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
linux_build=${1:-build/release}
build=${2:-build/windows}
corpus=build/corpus
started=$(date +%s)

scripts/install-deps.sh g++-mingw-w64-x86-64-posix wine64 python3

echo "== build: SQLite for windows"
sqlite_dir=build/sqlite-mingw
scripts/build-sqlite-mingw.sh "$sqlite_dir"

echo "== build: windows (mingw-w64)"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DMEDIAINSPECT_TESTS=OFF \
  -DMEDIAINSPECT_SQLITE_MINGW_DIR="$root/$sqlite_dir" >/dev/null
cmake --build "$build" -j "$(nproc)"
built=$(date +%s)

bin="$build/tools/mediainspect"
dll="$bin/mediainspect.dll"
store_dll="$bin/mediainspect_indexstore.dll"
linux_tool="$linux_build/tools/mediainspect/mediainspect"
linux_library="$linux_build/tools/mediainspect/libmediainspect.so"
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

echo "== windows: exports and imports"
objdump=x86_64-w64-mingw32-objdump
exports=$($objdump -p "$dll" | awk '/\[Ordinal\/Name Pointer\] Table/ {on=1; next} on && /^\t\[/ {print $NF} on && !/^\t\[/ {on=0}' | sort | tr '\n' ' ')
[ "$exports" = "DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer " ] ||
  fail "exports of mediainspect.dll: $exports"
[ -f "$store_dll" ] || fail "no $store_dll"
exports=$($objdump -p "$store_dll" | awk '/\[Ordinal\/Name Pointer\] Table/ {on=1; next} on && /^\t\[/ {print $NF} on && !/^\t\[/ {on=0}' | sort | tr '\n' ' ')
[ "$exports" = "DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer " ] ||
  fail "exports of mediainspect_indexstore.dll: $exports"
for file in "$dll" "$store_dll" "$bin/mediainspect.exe" "$build/examples/mediainspect_c_host.exe"; do
  while read -r name; do
    case "${name,,}" in
      kernel32.dll | advapi32.dll | msvcrt.dll | ole32.dll | oleaut32.dll | user32.dll) ;;
      *) fail "$(basename "$file") needs $name" ;;
    esac
  done < <($objdump -p "$file" | awk '/DLL Name:/ {print $3}')
done

echo "== windows: wine prefix"
export WINEPREFIX="$root/$build/wineprefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  "$wine" wineboot --init >/dev/null 2>&1 || true
fi
"$wine" wineboot --init >/dev/null 2>&1 || true  # waits until the prefix is ready
key='HKCR\CLSID\{274DFA9A-D1DD-4BD6-B879-6FD65A9BEBA9}'
windows_dll=$("$wine" winepath -w "$dll" 2>/dev/null | tr -d '\r')

echo "== windows: regsvr32"
for round in 1 2; do
  "$wine" regsvr32 /s "$dll" || fail "regsvr32 (round $round) exit status $?"
  query=$("$wine" reg query "$key" /s 2>/dev/null | tr -d '\r') || true
  grep -q "REG_SZ *MediaInspector Class" <<<"$query" || fail "class key after regsvr32 (round $round)"
  grep -qF "REG_SZ    $windows_dll" <<<"$query" || fail "InprocServer32 path after regsvr32 (round $round): $query"
  grep -q "ThreadingModel *REG_SZ *Apartment" <<<"$query" || fail "ThreadingModel after regsvr32 (round $round)"
done

echo "== windows: mediainspect.exe --json on the corpus"
mapfile -t media < <(find "$corpus" -maxdepth 1 -type f ! -name '*.json' ! -name '*.recipe' ! -name '.*' | sort)
[ ${#media[@]} -gt 0 ] || fail "no corpus in $corpus"
scratch="$build/wine-scratch"
rm -rf "$scratch" && mkdir -p "$scratch"
set +e
"$wine" "$bin/mediainspect.exe" --json "${media[@]}" >"$scratch/windows.jsonl" 2>"$scratch/windows.err"
windows_status=$?
"$linux_tool" --library "$linux_library" --json "${media[@]}" >"$scratch/linux.jsonl" 2>"$scratch/linux.err"
linux_status=$?
set -e
[ "$windows_status" = "$linux_status" ] ||
  fail "exit status: windows $windows_status, linux $linux_status ($(head -3 "$scratch/windows.err"))"
python3 - "$scratch/windows.jsonl" "$scratch/linux.jsonl" <<'PY' || fail "Windows and Linux JSON differ"
import json, sys
def load(path):
    rows = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line:
                row = json.loads(line)
                row.pop("file", None)
                rows.append(row)
    return rows
windows, linux = load(sys.argv[1]), load(sys.argv[2])
if len(windows) != len(linux):
    print(f"{len(windows)} Windows reports, {len(linux)} Linux reports", file=sys.stderr)
    sys.exit(1)
bad = [i for i, (w, l) in enumerate(zip(windows, linux)) if w != l]
for i in bad[:5]:
    print(f"report {i}: windows {windows[i]}\n          linux   {linux[i]}", file=sys.stderr)
print(f"   {len(windows) - len(bad)} of {len(windows)} reports agree")
sys.exit(1 if bad else 0)
PY

echo "== windows: C host"
for file in "${media[@]:0:3}" "$corpus/mpeg2_ps_sd_tff.mpg" "$corpus/h264_cif.mp4"; do
  [ -f "$file" ] || continue
  expected=$("$linux_tool" --library "$linux_library" --json --plain "$file" | python3 -c '
import json, sys
r = json.loads(sys.stdin.read())
v = r.get("video")
print("container %d video %s" % (r["container"]["type"], "%dx%d" % (v["width"], v["height"]) if v else "none"))')
  got=$("$wine" "$build/examples/mediainspect_c_host.exe" "$file" | tr -d '\r') || true
  [ "$got" = "$expected" ] || fail "C host (CoCreateInstance) on $file: '$got', expected '$expected'"
  got=$("$wine" "$build/examples/mediainspect_c_host.exe" --library "$dll" "$file" | tr -d '\r') || true
  [ "$got" = "$expected" ] || fail "C host (--library) on $file: '$got', expected '$expected'"
done

echo "== windows: regsvr32 of the index store"
store_key='HKCR\CLSID\{9536D3D0-B31C-455A-AF1E-CE8CB002A52D}'
windows_store_dll=$("$wine" winepath -w "$store_dll" 2>/dev/null | tr -d '\r')
for round in 1 2; do
  "$wine" regsvr32 /s "$store_dll" || fail "regsvr32 of the store (round $round) exit status $?"
  query=$("$wine" reg query "$store_key" /s 2>/dev/null | tr -d '\r') || true
  grep -q "REG_SZ *MediaIndexStore Class" <<<"$query" || fail "store class key after regsvr32 (round $round)"
  grep -qF "REG_SZ    $windows_store_dll" <<<"$query" ||
    fail "store InprocServer32 path after regsvr32 (round $round): $query"
  grep -q "ThreadingModel *REG_SZ *Both" <<<"$query" || fail "store ThreadingModel after regsvr32 (round $round)"
done
# The database of the index checks, in the scratch directory.
windows_database=$("$wine" winepath -w "$scratch/index.sqlite" 2>/dev/null | tr -d '\r')
"$wine" reg add "$store_key" /v DatabasePath /t REG_SZ /d "$windows_database" /f >/dev/null ||
  fail "cannot set the store's DatabasePath"

echo "== windows: checks program"
"$wine" "$bin/mediainspect_windows_checks.exe" "$dll" "$corpus/mpeg1_ps_cif_mp2.mpg" "$scratch/checks" \
  --registered --index-store "$corpus/dvd_pal_ac3.vob" | tr -d '\r' || fail "checks program"

echo "== windows: regsvr32 /u of the index store"
for round in 1 2; do
  "$wine" regsvr32 /s /u "$store_dll" || fail "regsvr32 /u of the store (round $round) exit status $?"
  if "$wine" reg query "$store_key" >/dev/null 2>&1; then
    fail "store class key still there after regsvr32 /u (round $round)"
  fi
done

echo "== windows: regsvr32 /u"
for round in 1 2; do
  "$wine" regsvr32 /s /u "$dll" || fail "regsvr32 /u (round $round) exit status $?"
  if "$wine" reg query "$key" >/dev/null 2>&1; then
    fail "class key still there after regsvr32 /u (round $round)"
  fi
done
# The tool's own verbs call the same exports.
"$wine" "$bin/mediainspect.exe" register || fail "mediainspect.exe register"
"$wine" reg query "$key\InprocServer32" >/dev/null 2>&1 || fail "no class key after mediainspect.exe register"
"$wine" "$bin/mediainspect.exe" unregister || fail "mediainspect.exe unregister"
if "$wine" reg query "$key" >/dev/null 2>&1; then
  fail "class key still there after mediainspect.exe unregister"
fi
set +e
"$wine" "$bin/mediainspect.exe" "${media[0]}" >/dev/null 2>"$scratch/unregistered.err"
status=$?
set -e
[ "$status" = 3 ] || fail "mediainspect.exe without registration: exit status $status"
grep -q "is not registered" "$scratch/unregistered.err" || fail "no 'not registered' message"

"$(dirname "$wine")/wineserver" -k 2>/dev/null || true
rm -rf "$scratch"
finished=$(date +%s)
echo "== windows: build $((built - started)) s, Wine checks $((finished - built)) s"
if [ "$failures" -gt 0 ]; then
  echo "== windows: $failures failure(s)" >&2
  exit 1
fi
echo "== windows: all checks passed"
