#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need, and the packages named as
# arguments (scripts/setup-windows.sh names those of the Windows build). Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libvulkan-dev mesa-vulkan-drivers vulkan-validationlayers glslc spirv-tools libvkd3d-dev
  nlohmann-json3-dev libcurl4-openssl-dev libssl-dev openssl
  librenderdoc python3 binutils
  libvkd3d-dev directx-headers-dev
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
