#!/usr/bin/env bash
# Installs, on a Debian machine, what the build and the tests need and that is
# missing. With "host" only what the host build needs.
set -euo pipefail

need=()
command -v cmake >/dev/null || need+=(cmake)
command -v g++ >/dev/null || need+=(g++)
command -v make >/dev/null || need+=(make)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
if [ "${1:-all}" != host ]; then
    dpkg-query -W -f='${Status}' g++-multilib 2>/dev/null | grep -q 'ok installed' || need+=(g++-multilib)
    command -v dosbox >/dev/null || need+=(dosbox)
fi

if [ ${#need[@]} -gt 0 ]; then
    echo "installing: ${need[*]}"
    if [ "$(id -u)" -ne 0 ]; then
        echo "these packages are missing; run as root or install them: ${need[*]}" >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq "${need[@]}"
fi
