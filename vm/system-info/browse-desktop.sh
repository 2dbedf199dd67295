#!/usr/bin/env bash
# vm/hii/browse-form.sh on a machine with the SMBIOS tables of a typical
# desktop (desktop-smbios.sh; its raw records go to desktop-smbios.bin in the
# run's directory). Takes browse-form.sh's options, --name and --log-dir
# among them.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
args=("$@")
name=""
log_dir=""
while (($#)); do
  case $1 in
    --name) name=$2; shift 2 ;;
    --log-dir) log_dir=$2; shift 2 ;;
    *) shift ;;
  esac
done
if [[ -z $name || -z $log_dir ]]; then
  echo "browse-desktop: --name and --log-dir are required" >&2
  exit 3
fi
mkdir -p "$log_dir/$name"
blob=$(realpath -m "$log_dir/$name/desktop-smbios.bin")
smbios=$("$here/desktop-smbios.sh" "$blob")
while IFS= read -r arg; do
  args+=(--qemu-arg "$arg")
done <<<"$smbios"
exec bash "$here/../hii/browse-form.sh" "${args[@]}"
