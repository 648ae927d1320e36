#!/usr/bin/env bash
# Installs what building and testing need on Debian 12 (run as root, or with sudo).
set -euo pipefail

packages=(cmake ninja-build googletest g++-mingw-w64-x86-64 g++-mingw-w64-i686
          wine wine64 xvfb xauth locales python3 openssl)
# The boot files are built from these (deploy/payload/build-payloads.sh).
boot=(grub-pc-bin grub-common syslinux-common mtools dosfstools nasm)
# The boot tests put the staged files into NTFS disk images and boot them in QEMU.
boot_tests=(qemu-system-x86 ntfs-3g)
# ccache speeds up rebuilds (used when installed; nothing depends on it).
light=(fonts-wqy-microhei imagemagick x11-apps python3-pil ccache)

missing=()
for p in "${packages[@]}" "${light[@]}" "${boot[@]}" "${boot_tests[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

SUDO=""
[[ $(id -u) -eq 0 ]] || SUDO=sudo

if ((${#missing[@]})); then
    echo "installing: ${missing[*]}"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${packages[@]}" >/dev/null
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${light[@]}" "${boot[@]}" "${boot_tests[@]}" >/dev/null
fi

# npm fetches the pinned libiconv sources (scripts/libiconv.sh, run when CMake
# configures); Debian's npm serves where the machine has no Node.js of its own.
if ! command -v npm >/dev/null; then
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends npm >/dev/null
fi

# Wine takes code page 936 from the host locale; without zh_CN.UTF-8 on the host,
# Chinese file names and arguments are garbled.
if ! LC_ALL=zh_CN.UTF-8 locale charmap 2>/dev/null | grep -qx UTF-8; then
    $SUDO localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
fi
