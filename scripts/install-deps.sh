#!/usr/bin/env bash
# Installs the Debian packages the build, the private database, the tests,
# the benchmarks and the fuzzing (clang 14 with libFuzzer and the sanitizer
# runtimes, llvm-symbolizer for readable reports) need. Only Debian's own
# mirror is used. Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git ccache lld
  libboost1.81-dev libboost-json1.81-dev libboost-url1.81-dev
  libmariadb-dev mariadb-server mariadb-client
  libssl-dev libcurl4-openssl-dev libcrypt-dev libfmt-dev libjemalloc-dev libxxhash-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  wrk nginx-light curl tzdata python3
  clang-14 libclang-rt-14-dev llvm-14
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
# Keep the distribution's MariaDB and nginx from starting as system services;
# the project runs its own private instances.
if [ ! -e /usr/sbin/policy-rc.d ]; then
  printf '#!/bin/sh\nexit 101\n' | $SUDO tee /usr/sbin/policy-rc.d >/dev/null
  $SUDO chmod +x /usr/sbin/policy-rc.d
  trap '$SUDO rm -f /usr/sbin/policy-rc.d' EXIT
fi
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
