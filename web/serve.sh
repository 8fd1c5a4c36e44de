#!/bin/sh
# Builds the web page and serves it: one command, then open the address it
# prints in a browser.
#
#   web/serve.sh [PORT]      127.0.0.1:8000 by default; build/dos/web-file/index.html
#                            is the same page to open from a folder
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/install-deps.sh dos
[ -f build/dos/CMakeCache.txt ] || cmake --preset dos
cmake --build --preset dos --target web
exec node web/serve.js build/dos/web "${1:-8000}"
