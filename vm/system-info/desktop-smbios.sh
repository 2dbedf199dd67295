#!/usr/bin/env bash
# The SMBIOS tables of a typical desktop of the family, for QEMU: writes the
# records QEMU does not make itself (the processor's caches, a processor
# record naming them, a battery) to BLOB and prints the QEMU arguments that
# give the machine those tables, one per line:
#
#   vm/system-info/desktop-smbios.sh BLOB
#   mapfile -t smbios < <(vm/system-info/desktop-smbios.sh "$dir/desktop-smbios.bin")
#   qemu-system-x86_64 ... "${smbios[@]}"
#
# QEMU makes BIOS (type 0), system (1), board (2), enclosure (3), memory
# array (16), memory device (17) and mapped-address (19) records from the
# -smbios options and -m; a raw record of a type it makes would replace its
# own, so the raw ones are only of types 4, 7 and 22. The Type 1 UUID is
# stored with its first three fields little-endian. With -m 8G, q35 maps
# 2 GiB below 4 GiB and 6 GiB above: two mapped-address records, one 8 GiB
# memory device.
set -euo pipefail

if (($# != 1)); then
  echo "usage: $0 BLOB" >&2
  exit 3
fi
blob=$1

# --- The values QEMU's own records take -------------------------------------------------------
args=(
  -m 8G
  -smbios "type=0,vendor=Ostrel,version=V1.02,date=01/02/2023"
  -smbios "type=1,manufacturer=Ostrel,product=Ostrel ProDesk 600 G9 Desktop PC,version=SBKPF,serial=CZC2481BXK,uuid=4c4c4544-004a-3810-8031-b2c04f363231,sku=6B2A1EA#ABA,family=Ostrel ProDesk"
  -smbios "type=2,manufacturer=Ostrel,product=8B3D,version=KBC Version 08.68.00,serial=PKBXV0CHZE1234"
  -smbios "type=3,manufacturer=Ostrel,serial=CZC2481BXK,asset=ASSET-0042"
  -smbios "type=17,loc_pfx=DIMM,manufacturer=Kingston,serial=2A3F9C10,part=KF548C38-8,speed=4800"
)

# --- The raw records ----------------------------------------------------------------------------
hex=""
b() { for v; do printf -v hex '%s%02x' "$hex" "$((v & 0xFF))"; done; }
w() { for v; do b "$v" "$((v >> 8))"; done; }
d() { for v; do w "$((v & 0xFFFF))" "$((v >> 16))"; done; }
# The string set: each string with its NUL, then one NUL more.
strings() {
  for text; do
    hex+=$(printf '%s' "$text" | od -An -v -tx1 | tr -d ' \n')00
  done
  (($#)) && hex+=00 || hex+=0000
}

# Cache Information (type 7, 0x13 bytes): handle, level (1 to 3), kind
# (3 instruction, 4 data, 5 unified), size in KB, associativity.
cache() {
  local handle=$1 level=$2 kind=$3 size=$4 ways=$5 name=$6
  b 7 0x13; w "$handle"
  b 1                                    # socket designation: string 1
  w $((0x0180 | (level - 1)))            # enabled, internal, write-back, the level
  w "$size" "$size"                      # maximum and installed size (1 KB granularity)
  w 0x0020 0x0020                        # synchronous SRAM supported and used
  b 0                                    # speed unknown
  b 6                                    # multi-bit ECC
  b "$kind" "$ways"
  strings "$name"
}
cache 0x0700 1 4 48 0x09 "L1 Data Cache"
cache 0x0701 1 3 32 0x07 "L1 Instruction Cache"
cache 0x0702 2 5 1280 0x0A "L2 Cache"
cache 0x0703 3 5 24576 0x0E "L3 Cache"

# Processor Information (type 4, 0x2A bytes), naming its caches.
b 4 0x2A; w 0x0400
b 1 3 0xC6 2                             # socket "U3E1", central processor, Core i7 family, maker string 2
d 0x000B0671 0xBFEBFBFF                  # processor ID: signature (stepping 1), feature flags
b 3 0x8B                                 # version string 3, 1.1 V
w 100 5200 2100                          # external clock, maximum and current speed (MHz)
b 0x41 0x01                              # populated and enabled; upgrade: other
w 0x0700 0x0702 0x0703                   # L1, L2 and L3 cache handles
b 0 0 0                                  # serial number, asset tag, part number: none
b 16 16 24                               # cores, cores enabled, threads
w 0x00FC 0x00C6                          # 64-bit, multi-core, hardware threads...; family
strings "U3E1" "Intel(R) Corporation" "13th Gen Intel(R) Core(TM) i7-13700"

# Portable Battery (type 22, 0x1A bytes): the SBDS serial number and
# manufacture date (bits 15-9 year - 1980, 8-5 month, 4-0 day).
b 22 0x1A; w 0x1600
b 1 2 0 0 3 0x02                         # location, maker, no date or serial strings, name; chemistry in SBDS
w 4500 12000                             # design capacity (mWh), voltage (mV)
b 4 1                                    # SBDS version string 4, maximum error 1 %
w 123 $(((2023 - 1980) << 9 | 6 << 5 | 15)) # SBDS serial number, manufacture date 2023-06-15
b 5 1                                    # SBDS chemistry string 5, capacity multiplier 1
d 0                                      # OEM-specific
strings "Internal" "Ostrel" "Primary" "1.1" "LION"

printf "$(sed 's/../\\x&/g' <<<"$hex")" >"$blob"
args+=(-smbios "file=$blob")
printf '%s\n' "${args[@]}"
