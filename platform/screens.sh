#!/usr/bin/env bash
# Pictures every form of the setup formsets in OVMF's form browser: boots the
# platform with the front page in its "screens" mode, which opens each form
# in turn and announces it ("FRONT-PAGE: screen <n> <formset> 0x<id> <title>");
# each is pictured once drawn and left with Esc (again, until the next form
# is announced: a dialog a handler shows on the way is answered the same way).
# Writes DIR/<formset>-<id>.png and DIR/README.md, an index of the pictures.
#
#   platform/screens.sh --out DIR [--settle SECONDS] <vm/run-vm.sh options...>
#
# Exit status: run-vm.sh's; 2 also when a form was announced but never left.
set -euo pipefail
export LC_ALL=C

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
out=""
settle=3
args=()
name=platform-screens
log_dir=$(cd "$here/.." && pwd)/vm/out
while (($#)); do
  case $1 in
    --out) out=$2; shift 2 ;;
    --settle) settle=$2; shift 2 ;;
    --name) name=$2; shift 2 ;;
    --log-dir) log_dir=$2; shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done
[[ -n $out ]] || { echo "screens: --out DIR is required" >&2; exit 3; }
mkdir -p "$out"
out=$(realpath "$out")

source "$here/../vm/monitor-lib.sh"
serial=$log_dir/$name/serial.log
rm -f "$serial"
vm_start_with_monitor --name "$name" --log-dir "$log_dir" "${args[@]}"

# TEXT and the rest of the first serial line that holds it ("" when none).
line_with() {
  [[ -f $serial ]] || return 0
  local line
  line=$(tr -d '\r' <"$serial" | sed -e 's/\x1b\[[0-9;?=]*[A-Za-z]//g' | grep -a -m1 -F -- "$1" || true)
  [[ -n $line ]] && printf '%s%s\n' "$1" "${line#*"$1"}"
  return 0
}

index=$out/README.md.new
{
  echo "# The setup pages in OVMF's form browser"
  echo
  echo "Every form of the four setup formsets as OVMF's form browser draws it on the VM platform"
  echo "(\`scripts/run.sh --screens\` writes these again). Each form is opened directly (SendForm"
  echo "with its form ID) and pictured once drawn. OVMF's browser calls the drivers for every callback"
  echo "question of a formset it opens; the platform's SetupPagesDxe, built with the EDK II browser"
  echo "profile, hands those calls to no handler, so each form shows as it is, without a dialog over it."
  echo
  echo "| # | formset | form | title | the browser returned |"
  echo "| --- | --- | --- | --- | --- |"
} >"$index"

status=0
n=1
while :; do
  announced=""
  while kill -0 "$vm_runner" 2>/dev/null; do
    announced=$(line_with "FRONT-PAGE: screen $n ")
    [[ -n $announced || -n $(line_with "FRONT-PAGE: screens done") ]] && break
    sleep 0.2
  done
  [[ -n $announced ]] || break
  # "screen <n> <formset> 0x<id> <title>"; one formset's name is two words.
  read -r _ _ formset form title <<<"${announced#FRONT-PAGE: }" || true
  if [[ $formset == UEFI ]]; then
    read -r _ _ _ form title <<<"${announced#FRONT-PAGE: }" || true
    formset="UEFI Drivers"
  fi
  file=$(echo "$formset-${form#0x}" | tr 'A-Z ' 'a-z-').png
  sleep "$settle"
  rm -f "$out/$file"
  vm_picture "$out/$file"
  left=0
  for _ in $(seq 40); do
    vm_monitor "sendkey esc"
    sleep 1.5
    if [[ -n $(line_with "FRONT-PAGE: screen $((n + 1)) ") || -n $(line_with "FRONT-PAGE: screens done") ]]; then
      left=1
      break
    fi
    kill -0 "$vm_runner" 2>/dev/null || break
  done
  if ((!left)); then
    echo "screens: form $n ($formset $form) was not left" >&2
    status=2
    break
  fi
  # What the browser answered when it was left (Success, or why not).
  answer=$(line_with "FRONT-PAGE: back from screen $n: ")
  answer=${answer#"FRONT-PAGE: back from screen $n: "}
  echo "| $n | $formset | $form | [${title:-(untitled)}]($file) | ${answer:-?} |" >>"$index"
  n=$((n + 1))
done
set +e
wait "$vm_runner"
runner_status=$?
set -e
mv "$index" "$out/README.md"
echo "screens: $((n - 1)) forms pictured in $out"
((status != 0)) && exit "$status"
exit "$runner_status"
