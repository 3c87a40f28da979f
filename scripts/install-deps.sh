#!/usr/bin/env bash
# Installs what building, testing and running the tools need (Debian 12).
set -euo pipefail
PKGS=(build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
      libcairo2-dev libx11-dev libxtst-dev libxkbcommon-dev libjpeg62-turbo-dev libstb-dev libsndfile1-dev
      libgtest-dev libbenchmark-dev valgrind xvfb xauth x11-apps x11-utils
      lv2-dev liblilv-dev lilv-utils sordi jalv jackd2 libsuil-0-0
      lintian sox)  # package.sh: the Debian package's check, the manual's spectrograms
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
