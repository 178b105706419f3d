#!/usr/bin/env bash
# Installs the Debian packages the build, the private database, the tests,
# the benchmarks and the fuzzing (clang 14 with libFuzzer and the sanitizer
# runtimes, llvm-symbolizer for readable reports) need, then the contract
# tooling from npm (tools/contract: the OpenAPI linter and the reference
# page's files, pinned by its lockfile) into build/tooling. Only Debian's own
# mirror and the npm registry are used. Safe to run again; quick when
# everything is there.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config git ccache lld
  libboost1.81-dev libboost-json1.81-dev libboost-url1.81-dev
  libmariadb-dev mariadb-server mariadb-client
  libssl-dev libcurl4-openssl-dev libcrypt-dev libfmt-dev libjemalloc-dev libxxhash-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  wrk nginx-light curl tzdata python3
  galera-4 rsync
  clang-14 libclang-rt-14-dev llvm-14
  chromium python3-jsonschema
)

# npm ci into build/tooling, unless the installed tree came from this very
# lockfile. node and npm come with the machine image (Debian's are older).
install_tooling() {
  local dest=build/tooling
  if ! command -v npm >/dev/null; then
    echo "install-deps: npm is missing (node 20 with npm is needed for tools/contract)" >&2
    exit 1
  fi
  if [ -d "$dest/node_modules" ] && cmp -s tools/contract/package-lock.json "$dest/package-lock.json"; then
    return 0
  fi
  mkdir -p "$dest"
  cp tools/contract/package.json tools/contract/package-lock.json "$dest/"
  (cd "$dest" && npm ci --no-audit --no-fund --loglevel=error)
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  install_tooling
  exit 0
fi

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
install_tooling
