#!/usr/bin/env bash
# Builds everything and boots the drivers in OVMF under QEMU: the boot
# application loads and starts SetupPagesDxe.efi and RemoteDiagDxe.efi and
# prints each start status. Options are those of vm/run-vm.sh
# (--interactive shows the serial console in this terminal).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
exec vm/run-vm.sh "$@"
