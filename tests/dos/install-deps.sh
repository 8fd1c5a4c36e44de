#!/bin/sh
# Installs what the DOS build and its DOSBox suite need on Debian when it is
# missing: g++ with the 32-bit multilib files (the 16-bit code is built by the
# machine's own g++), binutils for objcopy, and DOSBox, the test machine.
set -e
missing=""
command -v g++ >/dev/null 2>&1 || missing="$missing g++"
dpkg -s g++-multilib >/dev/null 2>&1 || missing="$missing g++-multilib"
command -v objcopy >/dev/null 2>&1 || missing="$missing binutils"
command -v cmake >/dev/null 2>&1 || missing="$missing cmake"
command -v make >/dev/null 2>&1 || missing="$missing make"
command -v dosbox >/dev/null 2>&1 || missing="$missing dosbox"
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1; then sudo="sudo"; else
        echo "install-deps: need root to install:$missing" >&2
        exit 1
    fi
fi
${sudo:-} apt-get update
DEBIAN_FRONTEND=noninteractive ${sudo:-} apt-get install -y $missing
