#!/usr/bin/env bash
# Inspects media files: builds the mediainspect tool and its component library
# when needed (installing the Debian packages it needs first), registers the
# library, then runs the tool with the given arguments.
#   scripts/inspect.sh [--json] FILE...
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh" g++ cmake make libcli11-dev nlohmann-json3-dev libsqlite3-dev
cmake -S "$here" -B "$here/build/tool" -DCMAKE_BUILD_TYPE=Release -DMEDIAINSPECT_TESTS=OFF >/dev/null
cmake --build "$here/build/tool" -j "$(nproc)" --target mediainspect >/dev/null
tool="$here/build/tool/tools/mediainspect/mediainspect"
# The tool finds the component through the registry: register the library
# just built beside it (into the default registry root, or
# $MEDIAINSPECT_REGISTRY_ROOT when set).
"$tool" register
exec "$tool" "$@"
