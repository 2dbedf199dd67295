#!/usr/bin/env bash
# The main job: builds everything and boots the VM platform in OVMF under
# QEMU. A boot application hands the platform's firmware volume (our drivers
# SetupPagesDxe and RemoteDiagDxe with the companions they call) to OVMF's
# dispatcher, then starts the front page, which lists the setup formsets and
# opens each in OVMF's form browser (platform/README.md).
#
#   scripts/run.sh             on this terminal (the serial console)
#   scripts/run.sh --window    in a QEMU window (needs a display)
#   scripts/run.sh --screens   pictures every form into docs/screens/, with an index
#   scripts/run.sh --check     the non-interactive check the test command runs:
#                              every driver runs from the volume, and each formset
#                              opens from the front page and returns to it
#
#   --fresh   start from a new variable store (otherwise the settings saved in
#             the last run of that mode are kept: a saved page stays saved)
# Other options are vm/run-vm.sh's (--no-build, --timeout, --qemu-arg ...).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

mode=terminal
fresh=0
build=1
pass=()
for arg in "$@"; do
  case $arg in
    --window) mode=window ;;
    --screens) mode=screens ;;
    --check) mode=check ;;
    --fresh) fresh=1 ;;
    --no-build) build=0 ;;
    -h | --help) sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) pass+=("$arg") ;;
  esac
done

if ((build)); then
  vm/run-vm.sh --build-only >/dev/null
fi
platform=(--no-build --boot-app platform/PlatformBoot.efi --image platform/Platform.fv)
keep=(--keep-vars)
((fresh)) && keep=()

# The front page's mode, on the disk for the boot application to pass on.
mode_dir=$(mktemp -d)
trap 'rm -rf "$mode_dir"' EXIT

# The machine is a typical desktop of the family: its SMBIOS tables (the
# System Information pages show them) and 8 GiB of memory.
mapfile -t smbios < <(vm/system-info/desktop-smbios.sh "$mode_dir/desktop-smbios.bin")
for arg in "${smbios[@]}"; do
  platform+=(--qemu-arg "$arg")
done
mode_file() { # WORD
  printf '%s\n' "$1" >"$mode_dir/platform-mode.txt"
  platform+=(--file "$mode_dir/platform-mode.txt=platform-mode.txt")
}

case $mode in
  terminal)
    cat <<'EOT'
The platform boots in this terminal (OVMF's serial console; the first screen
takes a few seconds). Arrows move, Enter opens, Esc goes back; in the form
browser F10 saves. "Power Off" on the front page ends the machine; so does
Ctrl-A X at any time.
EOT
    sleep 2
    exec vm/run-vm.sh "${platform[@]}" "${keep[@]}" --name platform --interactive "${pass[@]}"
    ;;
  window)
    if [[ -z ${DISPLAY:-}${WAYLAND_DISPLAY:-} ]]; then
      echo "run.sh: --window needs a display (DISPLAY or WAYLAND_DISPLAY is not set); run without it for the terminal" >&2
      exit 3
    fi
    scripts/install-deps.sh qemu-system-gui # QEMU's GTK window
    echo "The platform boots in a QEMU window; \"Power Off\" on the front page, or closing the window, ends it."
    exec vm/run-vm.sh "${platform[@]}" "${keep[@]}" --name platform-window --timeout 3600 --display gtk "${pass[@]}"
    ;;
  screens)
    mode_file screens
    exec platform/screens.sh --out docs/screens "${platform[@]}" --timeout 1200 "${pass[@]}"
    ;;
  check)
    steps=(--step "line FRONT-PAGE: ready")
    first=1
    for formset in Main Security Advanced "UEFI Drivers"; do
      ((first)) || steps+=(--step "keys down")
      first=0
      steps+=(--step "keys ret" --step "line FRONT-PAGE: open $formset" --step "sleep 3"
              --step "until esc FRONT-PAGE: back from $formset")
    done
    steps+=(--step "keys esc")
    expects=()
    for formset in Main Security Advanced "UEFI Drivers"; do
      expects+=(--expect "FRONT-PAGE: back from $formset: Success")
    done
    exec vm/play-keys.sh "${platform[@]}" --name run-check --timeout 400 "${steps[@]}" \
      --expect "drivers running: Success" "${expects[@]}" \
      --expect "VM-RESULT: PASS (4 of 4 steps as expected)" "${pass[@]}"
    ;;
esac
