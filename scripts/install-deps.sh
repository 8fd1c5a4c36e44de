#!/bin/sh
# Installs on Debian what the builds and their tests need, where it is missing.
#   scripts/install-deps.sh         everything: host build and tests (with clang++ too), DOS build, DOSBox,
#                                   DOSBox-X, the web page, and Chromium for its test (unless
#                                   XMSKIT_CHROMIUM names a browser)
#   scripts/install-deps.sh host    the host build and its tests
#   scripts/install-deps.sh dos     the DOS build, DOSBox and DOSBox-X, unzip for the release's test,
#                                   the web page's npm packages (npm ci in web/)
# and, where XMSKIT_FREEDOS names the FreeDOS machines' folder, QEMU and
# mtools for them, and Bochs for tests/dos/freedos/run-bochs.sh (elsewhere
# they are not run).
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
what=${1:-all}
missing=""
need() { missing="$missing $1"; }

command -v g++ >/dev/null 2>&1 || need g++
command -v cmake >/dev/null 2>&1 || need cmake
command -v make >/dev/null 2>&1 || need make
if [ "$what" != dos ]; then
    [ -f /usr/include/gtest/gtest.h ] || need libgtest-dev
fi
# The whole test command also builds the host with clang++.
if [ "$what" = all ]; then
    command -v clang++ >/dev/null 2>&1 || need clang
fi
if [ "$what" != host ]; then
    # The 16-bit code is built by the machine's own g++ with its 32-bit files;
    # objcopy turns the linked program into a .COM file.
    dpkg -s g++-multilib >/dev/null 2>&1 || need g++-multilib
    command -v objcopy >/dev/null 2>&1 || need binutils
    command -v dosbox >/dev/null 2>&1 || need dosbox
    # The test of the DOS release unpacks XMSKIT.ZIP and lists it.
    command -v unzip >/dev/null 2>&1 || need unzip
    # DOSBox-X runs as WebAssembly under Node, from the npm package pinned
    # in tests/dos/dosbox-x.
    command -v node >/dev/null 2>&1 || need nodejs
    command -v npm >/dev/null 2>&1 || need npm
    if [ -n "${XMSKIT_FREEDOS:-}" ]; then
        command -v qemu-system-i386 >/dev/null 2>&1 || need qemu-system-x86
        command -v mcopy >/dev/null 2>&1 || need mtools
        # Bochs with its BIOS, its VGA BIOS and the text display, the one
        # display of Debian's build that runs without a desktop.
        for package in bochs bochsbios vgabios bochs-term; do
            dpkg -s "$package" >/dev/null 2>&1 || need "$package"
        done
    fi
fi

if [ "$what" = all ]; then
    # The web page's test drives the machine's own Chromium; nothing downloads one.
    if [ -z "${XMSKIT_CHROMIUM:-}" ]; then
        command -v chromium >/dev/null 2>&1 || need chromium
    fi
fi

if [ -n "$missing" ]; then
    echo "installing:$missing"
    sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null 2>&1; then sudo="sudo"; else
            echo "install-deps: need root to install:$missing" >&2
            exit 1
        fi
    fi
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq $missing
fi

# npm keeps its own copy of the lock file in node_modules; one older than the
# committed lock file means the packages are stale.
if [ "$what" != host ]; then
    machine=$root/tests/dos/dosbox-x
    if [ ! -f "$machine/node_modules/.package-lock.json" ] ||
        [ "$machine/package-lock.json" -nt "$machine/node_modules/.package-lock.json" ]; then
        echo "installing the DOSBox-X package (npm ci in tests/dos/dosbox-x)"
        (cd "$machine" && npm ci --no-audit --no-fund --loglevel=error)
    fi
fi
if [ "$what" != host ]; then
    page=$root/web
    if [ ! -f "$page/node_modules/.package-lock.json" ] ||
        [ "$page/package-lock.json" -nt "$page/node_modules/.package-lock.json" ]; then
        echo "installing the web page's packages (npm ci in web)"
        (cd "$page" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
    fi
fi
