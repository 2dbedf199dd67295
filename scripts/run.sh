#!/usr/bin/env bash
# The main job: builds the EFI images and boots them in OVMF under QEMU. The
# boot application loads and starts the question registry, SetupPagesDxe.efi
# and RemoteDiagDxe.efi and prints each start status.
#
#   scripts/run.sh [--check] [vm/run-vm.sh options]
#
# --check is the non-interactive run the test command makes: it passes only
# when every image started. Other options are those of vm/run-vm.sh
# (--interactive shows the serial console in this terminal).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

args=()
for arg in "$@"; do
  case $arg in
    --check) args+=(--name run-check) ;;
    *) args+=("$arg") ;;
  esac
done
exec vm/run-vm.sh "${args[@]}"
