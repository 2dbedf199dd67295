# PI firmware volumes packed from the images of the build (tools/fv-pack;
# tools/README.md describes the tool and its items).
#
#   add_firmware_volume(<target> OUTPUT <file.fv> [BLOCK_SIZE <n>]
#                       ITEMS <fv-pack item>...)
#
# Makes <file.fv> (relative to the current binary directory) with fv-pack, as
# part of the build (target <target>, in ALL). Items are fv-pack's, two
# words each, in volume order:
#
#   --driver <GUID>=<image>[,ui=<name>][,depex=<GUID>[+<GUID>...]]
#   --app    <GUID>=<image>[,ui=<name>]
#   --raw    <GUID>=<file>[,ui=<name>]
#   --image  <GUID>=<image>[,ui=<name>]
#
# An image or file is a path (relative to the current source directory) or a
# generator expression such as $<TARGET_FILE:SetupPagesDxe>. The volume is
# packed again when one of them or the tool changes; every target an item
# names is built first.
#
#   add_firmware_volume(PlatformVolume OUTPUT Platform.fv ITEMS
#     --driver 1D2F5A0E-...=$<TARGET_FILE:QuestionRegistryDxe>,ui=QuestionRegistryDxe
#     --driver 3C1E5B7A-...=$<TARGET_FILE:RemoteDiagDxe>,ui=RemoteDiagDxe,depex=<registry protocol GUID>
#     --raw    AF8898C9-...=placeholders/diagnostics.bin)
#
# The host build runs the fv-pack target; the EFI build the copy that
# cmake/Hii.cmake builds with the host compiler (ExternalProject host_tools).
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/Hii.cmake)

if(EFI_BUILD)
  set(_fv_pack_command ${HOST_TOOLS_BIN_DIR}/fv-pack)
  set(_fv_pack_depends host_tools ${HOST_TOOLS_BIN_DIR}/fv-pack)
else()
  set(_fv_pack_command fv-pack)
  set(_fv_pack_depends fv-pack)
endif()

function(add_firmware_volume TARGET)
  cmake_parse_arguments(ARG "" "OUTPUT;BLOCK_SIZE" "ITEMS" ${ARGN})
  if(NOT ARG_OUTPUT OR NOT ARG_ITEMS)
    message(FATAL_ERROR "add_firmware_volume(${TARGET}): OUTPUT and ITEMS are required")
  endif()
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "add_firmware_volume(${TARGET}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  get_filename_component(output "${ARG_OUTPUT}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_BINARY_DIR})
  set(options --out ${output})
  if(ARG_BLOCK_SIZE)
    list(APPEND options --block-size ${ARG_BLOCK_SIZE})
  endif()
  set(files "")
  set(expect_value FALSE)
  foreach(word ${ARG_ITEMS})
    if(NOT expect_value)
      if(NOT word MATCHES "^--(driver|app|raw|image)$")
        message(FATAL_ERROR "add_firmware_volume(${TARGET}): '${word}' is not --driver, --app, --raw or --image")
      endif()
      list(APPEND options ${word})
      set(expect_value TRUE)
      continue()
    endif()
    set(expect_value FALSE)
    # <GUID>=<file>[,fields]: the file is what the volume depends on.
    if(NOT word MATCHES "^([^=]*)=([^,]*)(.*)$")
      message(FATAL_ERROR "add_firmware_volume(${TARGET}): '${word}' is not <GUID>=<file>[,...]")
    endif()
    set(guid ${CMAKE_MATCH_1})
    set(file ${CMAKE_MATCH_2})
    set(fields ${CMAKE_MATCH_3})
    if(NOT file MATCHES "^\\$<")
      get_filename_component(file "${file}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
    list(APPEND files ${file})
    list(APPEND options "${guid}=${file}${fields}")
  endforeach()
  if(expect_value)
    message(FATAL_ERROR "add_firmware_volume(${TARGET}): the last item has no <GUID>=<file>")
  endif()
  get_filename_component(name "${output}" NAME)
  add_custom_command(OUTPUT ${output}
    COMMAND ${_fv_pack_command} ${options}
    DEPENDS ${files} ${_fv_pack_depends}
    COMMENT "Packing the firmware volume ${name}"
    VERBATIM)
  add_custom_target(${TARGET} ALL DEPENDS ${output})
endfunction()
