#!/usr/bin/env bash
# Installs the Debian packages the builds and tests need, with apt-get.
#
#   scripts/install-deps.sh              everything (builds, host tests, VM tests)
#   scripts/install-deps.sh --bench      what the bench command adds (scripts/bench.sh)
#   scripts/install-deps.sh PACKAGE...   only these (vm/run-vm.sh asks for its own)
#
# Idempotent: when every package is already installed it prints nothing and
# touches nothing. Otherwise it runs `apt-get update` once, then installs the
# missing packages only. Needs root (or sudo) only when something is missing.
set -euo pipefail

all_packages=(
  # builds: host (g++, clang++ with its sanitizer runtime) and EFI (clang++, lld-link, llvm-ar)
  cmake ninja-build g++ clang lld llvm libclang-rt-dev
  # bitmap fonts the glyph package of the setup strings is drawn from:
  # Terminus (narrow: Cyrillic and punctuation) and WenQuanYi Bitmap Song (wide: CJK)
  xfonts-terminus xfonts-wqy
  # host tests; GNU tar makes the archives the TAR reader and the extraction are tested on
  libgtest-dev libgmock-dev tar
  # VM tests: QEMU, the OVMF firmware, FAT tools, a client for QEMU's monitor socket (and the
  # forwarder of the guest's restricted network), python3 for the tests' own HTTP server
  qemu-system-x86 ovmf mtools socat python3
)

# The bench command only (never the test command): callgrind's instruction
# counts, Google Benchmark for host timings, python3 for its scripts.
bench_packages=(valgrind libbenchmark-dev python3)

if [[ ${1:-} == --bench ]]; then
  wanted=("${bench_packages[@]}")
elif [[ $# -gt 0 ]]; then
  wanted=("$@")
else
  wanted=("${all_packages[@]}")
fi

missing=()
for package in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null || true)
  if [[ $status != ii* ]]; then
    missing+=("$package")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -eq 0 ]]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "install-deps: missing packages: ${missing[*]} (run as root to install them)" >&2
  exit 1
fi

echo "install-deps: installing ${missing[*]}" >&2
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { "${as_root[@]}" apt-get update -qq &&
       "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
         apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "install-deps: apt-get failed" >&2
  exit 1
fi
