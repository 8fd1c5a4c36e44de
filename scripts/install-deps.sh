#!/bin/sh
# Installs on Debian what the builds and their tests need, where it is missing.
#   scripts/install-deps.sh         everything: host build and tests, DOS build, DOSBox
#   scripts/install-deps.sh host    the host build and its tests
#   scripts/install-deps.sh dos     the DOS build and DOSBox
set -e
what=${1:-all}
missing=""
need() { missing="$missing $1"; }

command -v g++ >/dev/null 2>&1 || need g++
command -v cmake >/dev/null 2>&1 || need cmake
command -v make >/dev/null 2>&1 || need make
if [ "$what" != dos ]; then
    [ -f /usr/include/gtest/gtest.h ] || need libgtest-dev
fi
if [ "$what" != host ]; then
    # The 16-bit code is built by the machine's own g++ with its 32-bit files;
    # objcopy turns the linked program into a .COM file.
    dpkg -s g++-multilib >/dev/null 2>&1 || need g++-multilib
    command -v objcopy >/dev/null 2>&1 || need binutils
    command -v dosbox >/dev/null 2>&1 || need dosbox
fi
[ -z "$missing" ] && exit 0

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
