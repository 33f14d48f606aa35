#!/usr/bin/env bash
# Builds SQLite for Windows from Debian's own source package, which Debian
# does not ship built for mingw-w64: enables source entries for the Debian
# archive already configured (when none are), fetches the sqlite3 source
# package with `apt-get source`, makes the amalgamation (sqlite3.c and
# sqlite3.h; the step needs the tclsh of Debian's tcl package and a host C
# compiler) and compiles it with the cross compiler into a static library.
#   scripts/build-sqlite-mingw.sh [OUT_DIR]   (default build/sqlite-mingw)
# OUT_DIR receives sqlite3.c, sqlite3.h and libsqlite3.a.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/sqlite-mingw}
mkdir -p "$out"
out=$(cd "$out" && pwd)
started=$(date +%s)

scripts/install-deps.sh dpkg-dev tcl gcc make g++-mingw-w64-x86-64-posix

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# Source entries: the main archive's own stanza, with the source type.
if ! grep -rqs -E '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  main=/etc/apt/sources.list.d/debian.sources
  [ -f "$main" ] || { echo "no $main to take the archive from" >&2; exit 1; }
  echo "Enabling source entries for the Debian archive of $main" >&2
  awk 'BEGIN { RS = ""; ORS = "\n\n" }
       /URIs:[^\n]*debian/ { sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$main" |
    $SUDO tee /etc/apt/sources.list.d/mediainspect-deb-src.sources >/dev/null
  $SUDO apt-get update -qq
fi

work="$out/source"
if [ ! -f "$out/sqlite3.c" ]; then
  rm -rf "$work" && mkdir -p "$work"
  (cd "$work" && apt-get source -qq sqlite3 >&2)
  tree=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'sqlite3-*' | head -1)
  [ -n "$tree" ] || { echo "apt-get source left no sqlite3-* directory" >&2; exit 1; }
  echo "Making the amalgamation from $(basename "$tree")" >&2
  mkdir -p "$work/host"
  (cd "$work/host" && "$tree/configure" --disable-tcl >/dev/null && make -s sqlite3.c >/dev/null)
  cp "$work/host/sqlite3.c" "$work/host/sqlite3.h" "$out/"
fi

# Built already (within a run, or by an earlier one in the same tree).
if [ -f "$out/libsqlite3.a" ] && [ "$out/libsqlite3.a" -nt "$out/sqlite3.c" ]; then
  echo "SQLite for Windows in $out (built already)" >&2
  exit 0
fi

echo "Compiling the amalgamation with mingw-w64" >&2
x86_64-w64-mingw32-gcc-posix -O2 -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION \
  -c "$out/sqlite3.c" -o "$out/sqlite3.o"
rm -f "$out/libsqlite3.a"
x86_64-w64-mingw32-ar rcs "$out/libsqlite3.a" "$out/sqlite3.o"
rm -f "$out/sqlite3.o"
# A smoke check under Wine when it is installed: open an in-memory database,
# write and read one row.
wine=/usr/lib/wine/wine64
if [ -x "$wine" ]; then
  cat >"$out/smoke.c" <<'C'
#include <stdio.h>
#include "sqlite3.h"
int main(void) {
    sqlite3* db = NULL;
    sqlite3_stmt* row = NULL;
    int value = 0;
    if (sqlite3_open(":memory:", &db) != SQLITE_OK ||
        sqlite3_exec(db, "CREATE TABLE t(v INTEGER); INSERT INTO t VALUES(42);", NULL, NULL,
                     NULL) != SQLITE_OK ||
        sqlite3_prepare_v2(db, "SELECT v FROM t", -1, &row, NULL) != SQLITE_OK ||
        sqlite3_step(row) != SQLITE_ROW) {
        return 1;
    }
    value = sqlite3_column_int(row, 0);
    sqlite3_finalize(row);
    sqlite3_close(db);
    printf("sqlite %s: %d\n", sqlite3_libversion(), value);
    return value == 42 ? 0 : 1;
}
C
  x86_64-w64-mingw32-gcc-posix -O2 -I"$out" "$out/smoke.c" "$out/libsqlite3.a" -static \
    -o "$out/smoke.exe"
  mkdir -p "$out/wineprefix"
  WINEPREFIX="$out/wineprefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
    "$wine" "$out/smoke.exe" | tr -d '\r' >&2
  "$(dirname "$wine")/wineserver" -k 2>/dev/null || true
  rm -f "$out/smoke.c" "$out/smoke.exe"
fi
echo "SQLite for Windows in $out ($(( $(date +%s) - started )) s)" >&2
