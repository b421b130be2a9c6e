#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need.
# Idempotent: packages already present are left alone, and the package
# lists are refreshed only when something is missing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  clang clang-14 libclang-rt-14-dev clang-format
  python3
  nlohmann-json3-dev
  libmosquitto-dev mosquitto
  libcurl4-openssl-dev
  libcpp-httplib-dev
  libzip-dev unzip curl
  libssl-dev
  libturbojpeg0-dev libpng-dev
  libfreetype-dev libharfbuzz-dev libfontconfig-dev fontconfig fonts-wqy-microhei
  chromium
  libopencv-dev
  libcli11-dev
  libspdlog-dev libfmt-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

echo "install-deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
