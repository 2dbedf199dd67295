#!/usr/bin/env bash
# Runs every test: installs missing Debian packages, builds the host presets
# (plain, and AddressSanitizer + UndefinedBehaviorSanitizer), the EFI images and
# the libFuzzer targets, then runs the host tests of both presets, the VM tests
# on OVMF and the fuzz targets for a bounded time (FUZZ_SECONDS, default 60,
# shared by the targets).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc)
cmake --preset efi >/dev/null
cmake --build --preset efi -j "$jobs"
cmake --preset host >/dev/null
cmake --build --preset host -j "$jobs"
cmake --preset host-asan >/dev/null
cmake --build --preset host-asan -j "$jobs"
cmake --preset fuzz -DFUZZ_SECONDS="${FUZZ_SECONDS:-60}" >/dev/null
cmake --build --preset fuzz -j "$jobs"
ln -sfn build/host/compile_commands.json compile_commands.json

status=0
ctest --preset efi || status=1
# The README's main command, in its non-interactive mode.
scripts/run.sh --check --no-build || status=1
ctest --preset host-asan -j "$jobs" || status=1
ctest --preset host -j "$jobs" || status=1
ctest --preset fuzz || status=1
exit $status
