# Checks that a linked image is one the firmware will load:
#   - a PE32+ image (optional-header magic 0x20B) for x86-64 (machine 0x8664),
#   - of the expected subsystem (10 EFI application, 11 EFI boot-service
#     driver, 12 EFI runtime driver),
#   - relocatable: relocations not stripped and a non-empty base-relocation
#     directory (the firmware loads an image wherever it finds memory, not at
#     its preferred base),
#   - importing nothing (no import and no delay-import directory: firmware
#     resolves no imports),
#   - with an entry point.
#
#   cmake -DIMAGE=<file> -DSUBSYSTEM=<10|11|12> -P CheckEfiImage.cmake
#       fails with a message naming the first problem found.
#   cmake -DIMAGE=<good image> -DSUBSYSTEM=<n> -DSELF_TEST=ON -P CheckEfiImage.cmake
#       checks the checker: the image must pass, and copies of its headers
#       patched in memory (wrong subsystem, machine, magic, no or stripped
#       relocations, an import, no entry point, no MZ or PE signature) must
#       each be rejected for that reason.
#
# Offsets are those of the PE/COFF format: the DOS header holds the offset of
# the "PE\0\0" signature at 0x3C; the 20-byte COFF file header follows the
# signature, then the optional header, whose data directories start at
# offset 112 in the PE32+ form (import = entry 1, base relocation = 5, delay
# import = 13).
cmake_minimum_required(VERSION 3.25)

set(_PE_COFF_HEADER 4)        # COFF file header, from the signature
set(_PE_OPTIONAL_HEADER 24)   # optional header, from the signature
set(_PE32PLUS_DIRECTORIES 112) # data directories, from the optional header
set(_PE_DIRECTORY_IMPORT 1)
set(_PE_DIRECTORY_BASERELOC 5)
set(_PE_DIRECTORY_DELAY_IMPORT 13)
# Signature, COFF header and a PE32+ optional header with all 16 directories.
set(_PE_HEADERS_SIZE 264)

# Reads a little-endian unsigned field of SIZE bytes at byte OFFSET of a hex
# string; sets OUT to its value (decimal), or to "" when HEX is too short.
function(_efi_field HEX OFFSET SIZE OUT)
  string(LENGTH "${HEX}" length)
  math(EXPR first "${OFFSET} * 2")
  math(EXPR end "(${OFFSET} + ${SIZE}) * 2")
  if(end GREATER length)
    set(${OUT} "" PARENT_SCOPE)
    return()
  endif()
  set(value "")
  set(index ${SIZE})
  while(index GREATER 0)
    math(EXPR index "${index} - 1")
    math(EXPR at "${first} + ${index} * 2")
    string(SUBSTRING "${HEX}" ${at} 2 byte)
    string(APPEND value "${byte}")
  endwhile()
  math(EXPR value "0x${value}")
  set(${OUT} ${value} PARENT_SCOPE)
endfunction()

function(_efi_hex VALUE DIGITS OUT)
  math(EXPR text "${VALUE}" OUTPUT_FORMAT HEXADECIMAL)
  string(SUBSTRING "${text}" 2 -1 digits)
  string(TOUPPER "${digits}" digits)
  string(LENGTH "${digits}" length)
  while(length LESS DIGITS)
    string(PREPEND digits "0")
    math(EXPR length "${length} + 1")
  endwhile()
  set(${OUT} "0x${digits}" PARENT_SCOPE)
endfunction()

function(_efi_subsystem_name NUMBER OUT)
  if(NUMBER EQUAL 10)
    set(name "EFI application")
  elseif(NUMBER EQUAL 11)
    set(name "EFI boot-service driver")
  elseif(NUMBER EQUAL 12)
    set(name "EFI runtime driver")
  else()
    set(name "not an EFI subsystem")
  endif()
  set(${OUT} "${name}" PARENT_SCOPE)
endfunction()

# Reads the headers of FILE: DOS_OUT gets the first 64 bytes, PE_OUT the
# signature, COFF and optional headers (as far as the file has them), both
# as hex strings.
function(_efi_read_headers FILE DOS_OUT PE_OUT)
  file(READ "${FILE}" dos OFFSET 0 LIMIT 64 HEX)
  set(pe "")
  _efi_field("${dos}" 60 4 lfanew)
  if(NOT lfanew STREQUAL "")
    file(SIZE "${FILE}" size)
    if(lfanew LESS size)
      file(READ "${FILE}" pe OFFSET ${lfanew} LIMIT ${_PE_HEADERS_SIZE} HEX)
    endif()
  endif()
  set(${DOS_OUT} "${dos}" PARENT_SCOPE)
  set(${PE_OUT} "${pe}" PARENT_SCOPE)
endfunction()

# Sets OUT to the first problem of the headers, or to "" for a good image.
# SUMMARY_OUT gets a one-line description of a good image.
function(_efi_image_problem DOS PE SUBSYSTEM OUT SUMMARY_OUT)
  set(${SUMMARY_OUT} "" PARENT_SCOPE)
  _efi_field("${DOS}" 0 2 mz)
  if(NOT mz STREQUAL "23117") # "MZ"
    set(${OUT} "not a PE image: no MZ header" PARENT_SCOPE)
    return()
  endif()
  _efi_field("${PE}" 0 4 signature)
  if(NOT signature STREQUAL "17744") # "PE\0\0"
    set(${OUT} "not a PE image: no PE signature where the DOS header points" PARENT_SCOPE)
    return()
  endif()

  math(EXPR at "${_PE_COFF_HEADER} + 0")
  _efi_field("${PE}" ${at} 2 machine)
  math(EXPR at "${_PE_COFF_HEADER} + 16")
  _efi_field("${PE}" ${at} 2 optional_size)
  math(EXPR at "${_PE_COFF_HEADER} + 18")
  _efi_field("${PE}" ${at} 2 characteristics)
  if(machine STREQUAL "" OR optional_size STREQUAL "" OR characteristics STREQUAL "")
    set(${OUT} "truncated COFF header" PARENT_SCOPE)
    return()
  endif()
  if(NOT machine EQUAL 34404) # 0x8664
    _efi_hex(${machine} 4 text)
    set(${OUT} "machine ${text}, expected x86-64 (0x8664)" PARENT_SCOPE)
    return()
  endif()

  _efi_field("${PE}" ${_PE_OPTIONAL_HEADER} 2 magic)
  if(magic STREQUAL "")
    set(${OUT} "truncated optional header" PARENT_SCOPE)
    return()
  endif()
  if(NOT magic EQUAL 523) # 0x20B
    _efi_hex(${magic} 3 text)
    set(${OUT} "optional header magic ${text}, expected PE32+ (0x20B)" PARENT_SCOPE)
    return()
  endif()
  math(EXPR needed "${_PE32PLUS_DIRECTORIES} + 8 * (${_PE_DIRECTORY_DELAY_IMPORT} + 1)")
  string(LENGTH "${PE}" pe_length)
  math(EXPR available "${pe_length} / 2 - ${_PE_OPTIONAL_HEADER}")
  if(optional_size LESS needed OR available LESS needed)
    set(${OUT} "optional header of ${optional_size} bytes lacks the data directories" PARENT_SCOPE)
    return()
  endif()

  math(EXPR at "${_PE_OPTIONAL_HEADER} + 68")
  _efi_field("${PE}" ${at} 2 subsystem)
  if(NOT subsystem EQUAL SUBSYSTEM)
    _efi_subsystem_name(${subsystem} found)
    _efi_subsystem_name(${SUBSYSTEM} expected)
    set(${OUT} "subsystem ${subsystem} (${found}), expected ${SUBSYSTEM} (${expected})" PARENT_SCOPE)
    return()
  endif()

  math(EXPR at "${_PE_OPTIONAL_HEADER} + 16")
  _efi_field("${PE}" ${at} 4 entry)
  if(entry EQUAL 0)
    set(${OUT} "no entry point" PARENT_SCOPE)
    return()
  endif()

  math(EXPR at "${_PE_OPTIONAL_HEADER} + 108")
  _efi_field("${PE}" ${at} 4 directories)
  foreach(name IMPORT BASERELOC DELAY_IMPORT)
    set(index ${_PE_DIRECTORY_${name}})
    if(index LESS directories)
      math(EXPR at "${_PE_OPTIONAL_HEADER} + ${_PE32PLUS_DIRECTORIES} + 8 * ${index}")
      _efi_field("${PE}" ${at} 4 ${name}_rva)
      math(EXPR at "${at} + 4")
      _efi_field("${PE}" ${at} 4 ${name}_size)
    else()
      set(${name}_rva 0)
      set(${name}_size 0)
    endif()
  endforeach()
  math(EXPR stripped "${characteristics} & 1") # IMAGE_FILE_RELOCS_STRIPPED
  if(stripped)
    set(${OUT} "its relocations were stripped (linked /fixed): it loads only at its preferred base" PARENT_SCOPE)
    return()
  endif()
  if(BASERELOC_rva EQUAL 0 OR BASERELOC_size EQUAL 0)
    set(${OUT} "no base relocations: the firmware could not load it away from its preferred base" PARENT_SCOPE)
    return()
  endif()
  if(NOT IMPORT_rva EQUAL 0 OR NOT IMPORT_size EQUAL 0)
    set(${OUT} "it imports from other images (import directory of ${IMPORT_size} bytes); firmware resolves no imports" PARENT_SCOPE)
    return()
  endif()
  if(NOT DELAY_IMPORT_rva EQUAL 0 OR NOT DELAY_IMPORT_size EQUAL 0)
    set(${OUT} "it has delay-load imports; firmware resolves no imports" PARENT_SCOPE)
    return()
  endif()

  _efi_subsystem_name(${subsystem} kind)
  set(${SUMMARY_OUT} "PE32+ x86-64, ${kind}, ${BASERELOC_size} bytes of base relocations, no imports" PARENT_SCOPE)
  set(${OUT} "" PARENT_SCOPE)
endfunction()

# Replaces the bytes at OFFSET of a hex string with BYTES (hex, memory order).
function(_efi_patch HEX OFFSET BYTES OUT)
  math(EXPR first "${OFFSET} * 2")
  string(LENGTH "${BYTES}" count)
  math(EXPR rest "${first} + ${count}")
  string(SUBSTRING "${HEX}" 0 ${first} before)
  string(SUBSTRING "${HEX}" ${rest} -1 after)
  set(${OUT} "${before}${BYTES}${after}" PARENT_SCOPE)
endfunction()

# --- main ----------------------------------------------------------------------
if(NOT DEFINED IMAGE OR NOT DEFINED SUBSYSTEM)
  message(FATAL_ERROR "usage: cmake -DIMAGE=<file> -DSUBSYSTEM=<10|11|12> [-DSELF_TEST=ON] -P CheckEfiImage.cmake")
endif()
get_filename_component(image_name "${IMAGE}" NAME)
if(NOT EXISTS "${IMAGE}")
  message(FATAL_ERROR " EFI image check: ${IMAGE} does not exist")
endif()

_efi_read_headers("${IMAGE}" dos pe)
_efi_image_problem("${dos}" "${pe}" ${SUBSYSTEM} problem summary)
if(NOT problem STREQUAL "")
  message(FATAL_ERROR " EFI image check: ${IMAGE} is not a loadable image: ${problem}")
endif()

if(NOT SELF_TEST)
  message("EFI image check: ${image_name}: ${summary}")
  return()
endif()

# Self-test: each patched copy must be refused, for its own reason.
if(SUBSYSTEM EQUAL 10)
  set(other_subsystem 0B00)
else()
  set(other_subsystem 0A00)
endif()
math(EXPR subsystem_at "${_PE_OPTIONAL_HEADER} + 68")
math(EXPR reloc_size_at "${_PE_OPTIONAL_HEADER} + ${_PE32PLUS_DIRECTORIES} + 8 * ${_PE_DIRECTORY_BASERELOC} + 4")
math(EXPR import_at "${_PE_OPTIONAL_HEADER} + ${_PE32PLUS_DIRECTORIES} + 8 * ${_PE_DIRECTORY_IMPORT}")
math(EXPR delay_at "${_PE_OPTIONAL_HEADER} + ${_PE32PLUS_DIRECTORIES} + 8 * ${_PE_DIRECTORY_DELAY_IMPORT}")
math(EXPR entry_at "${_PE_OPTIONAL_HEADER} + 16")
math(EXPR characteristics_at "${_PE_COFF_HEADER} + 18")
# name | header (DOS or PE) | offset | bytes | expected reason
set(cases
  "wrong subsystem|PE|${subsystem_at}|${other_subsystem}|subsystem "
  "32-bit machine|PE|${_PE_COFF_HEADER}|4C01|machine 0x014C, expected x86-64"
  "PE32 magic|PE|${_PE_OPTIONAL_HEADER}|0B01|magic 0x10B, expected PE32+"
  "no relocations|PE|${reloc_size_at}|00000000|no base relocations"
  "relocations stripped|PE|${characteristics_at}|2300|relocations were stripped"
  "an import|PE|${import_at}|0010000028000000|imports from other images"
  "a delay-load import|PE|${delay_at}|0020000040000000|delay-load imports"
  "no entry point|PE|${entry_at}|00000000|no entry point"
  "no MZ header|DOS|0|4E45|no MZ header"
  "no PE signature|PE|0|4E450000|no PE signature")
set(rejected 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 header)
  list(GET fields 2 offset)
  list(GET fields 3 bytes)
  list(GET fields 4 reason)
  set(bad_dos "${dos}")
  set(bad_pe "${pe}")
  if(header STREQUAL "DOS")
    _efi_patch("${dos}" ${offset} ${bytes} bad_dos)
  else()
    _efi_patch("${pe}" ${offset} ${bytes} bad_pe)
  endif()
  _efi_image_problem("${bad_dos}" "${bad_pe}" ${SUBSYSTEM} problem summary)
  if(problem STREQUAL "")
    message(FATAL_ERROR " EFI image check self-test: a copy of ${image_name} with ${name} was accepted")
  endif()
  string(FIND "${problem}" "${reason}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR " EFI image check self-test: a copy of ${image_name} with ${name} was refused "
                        "for the wrong reason: \"${problem}\" (expected \"${reason}\")")
  endif()
  math(EXPR rejected "${rejected} + 1")
endforeach()
list(LENGTH cases total)
message("EFI image check self-test: ${image_name} accepted; ${rejected} of ${total} patched copies rejected as expected")
