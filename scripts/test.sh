#!/usr/bin/env bash
# Runs every test: installs missing Debian packages, builds the host presets
# (plain, and AddressSanitizer + UndefinedBehaviorSanitizer) and the EFI images,
# then runs the host tests of both presets and the VM tests on OVMF.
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
ln -sfn build/host/compile_commands.json compile_commands.json

status=0
ctest --preset efi || status=1
ctest --preset host-asan -j "$jobs" || status=1
ctest --preset host -j "$jobs" || status=1
exit $status
