# HII packages from readable sources (tools/README.md describes the formats).
#
#   add_hii_strings(<Name> LANGUAGES <file.uni>... [REQUIRE_IDS_FROM <tag>]
#                   [TRANSLATED <tag>=<same.txt>...]
#                   [OUT_DIR <dir>] [TARGET <target>] [BINARY <file>])
#       hii-strc: <Name>Strings.cpp/.h (the string package array
#       <Name>StringPackages, one package per language in the order given)
#       and <Name>StringIds.h (STR_ constants). TRANSLATED checks a language
#       against REQUIRE_IDS_FROM's: the same print directives in order, and
#       no text left as the reference's unless its name is in <same.txt>.
#   add_hii_forms(<Formset> SOURCE <file.hfr> STRINGS <reference.uni>...
#                 [INCLUDE_DIRS <dir>...] [OUT_DIR <dir>] [TARGET <target>] [BINARY <file>])
#       hii-formc: <Formset>Ifr.cpp/.h (the form package array
#       <Formset>IfrPackages), string names resolved from STRINGS. An
#       include that names no file beside the including one is looked up in
#       INCLUDE_DIRS, in order: one source compiles into variants that differ
#       in those files (give each variant its own OUT_DIR and TARGET).
#
#   add_hii_font(<Name> NARROW <font.pcf[.gz]> WIDE <font.pcf[.gz]> STRINGS <file.uni>...
#                [OUT_DIR <dir>] [TARGET <target>] [BINARY <file>])
#       hii-fontc: <Name>Font.cpp/.h (<Name>FontPackages, a package array
#       holding one simple-font package): the glyphs the strings need beyond
#       U+00FF, narrow ones from NARROW where it has them, wide ones from WIDE.
#       A gzipped font is unpacked into the build directory first.
#
# Each makes a static library (default name <Name>Strings, <Formset>Ifr) of
# the generated source with the generated headers on its include path; the
# host build and the EFI build compile it like any other source. OUT_DIR
# defaults to <current binary dir>/hii. BINARY also writes the raw package
# array. Generation reruns when a source or the tool changes.
#
# The tools are host programs. The host build has them as targets (the
# top-level CMakeLists adds tools/). The EFI build, whose compiler makes
# firmware images only, builds tools/ as a separate project with the host
# compiler: the ExternalProject host_tools below, in <build>/host-tools,
# rebuilt (when its sources changed) at every build before any generation.
# It also builds fv-pack there (HOST_TOOLS_BIN_DIR), which
# cmake/FirmwareVolume.cmake runs.
include_guard(GLOBAL)

if(EFI_BUILD)
  include(ExternalProject)
  find_program(HII_HOST_CXX NAMES c++ g++ clang++ DOC "Host C++ compiler for the HII tools" REQUIRED)
  set(_hii_tools_dir ${CMAKE_BINARY_DIR}/host-tools)
  set(_hii_strc ${_hii_tools_dir}/bin/hii-strc)
  set(_hii_formc ${_hii_tools_dir}/bin/hii-formc)
  ExternalProject_Add(host_tools
    SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/../tools
    BINARY_DIR ${_hii_tools_dir}
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=${HII_HOST_CXX}
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target hii-strc hii-formc hii-fontc fv-pack
    BUILD_ALWAYS TRUE
    BUILD_BYPRODUCTS ${_hii_strc} ${_hii_formc} ${_hii_tools_dir}/bin/hii-fontc ${_hii_tools_dir}/bin/fv-pack
    INSTALL_COMMAND ""
    USES_TERMINAL_BUILD FALSE)
  set(_hii_strc_command ${_hii_strc})
  set(_hii_strc_depends host_tools ${_hii_strc})
  set(_hii_formc_command ${_hii_formc})
  set(_hii_formc_depends host_tools ${_hii_formc})
  set(_hii_fontc_command ${_hii_tools_dir}/bin/hii-fontc)
  set(_hii_fontc_depends host_tools ${_hii_tools_dir}/bin/hii-fontc)
  # The firmware volume packer is built there too (cmake/FirmwareVolume.cmake).
  set(HOST_TOOLS_BIN_DIR ${_hii_tools_dir}/bin)
else()
  set(_hii_strc_command hii-strc)
  set(_hii_strc_depends hii-strc)
  set(_hii_formc_command hii-formc)
  set(_hii_formc_depends hii-formc)
  set(_hii_fontc_command hii-fontc)
  set(_hii_fontc_depends hii-fontc)
endif()

function(_hii_absolute OUT)
  set(paths "")
  foreach(path ${ARGN})
    get_filename_component(path "${path}" ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND paths ${path})
  endforeach()
  set(${OUT} ${paths} PARENT_SCOPE)
endfunction()

function(_hii_library TARGET OUT_DIR SOURCE)
  add_library(${TARGET} STATIC ${SOURCE} ${ARGN})
  target_include_directories(${TARGET} PUBLIC ${OUT_DIR})
  target_link_libraries(${TARGET} PUBLIC uefi_headers)
endfunction()

function(add_hii_strings NAME)
  cmake_parse_arguments(ARG "" "OUT_DIR;TARGET;BINARY;REQUIRE_IDS_FROM" "LANGUAGES;TRANSLATED" ${ARGN})
  if(NOT ARG_LANGUAGES)
    message(FATAL_ERROR "add_hii_strings(${NAME}): LANGUAGES is required")
  endif()
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "add_hii_strings(${NAME}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT ARG_OUT_DIR)
    set(ARG_OUT_DIR ${CMAKE_CURRENT_BINARY_DIR}/hii)
  endif()
  if(NOT ARG_TARGET)
    set(ARG_TARGET ${NAME}Strings)
  endif()
  _hii_absolute(sources ${ARG_LANGUAGES})
  set(source ${ARG_OUT_DIR}/${NAME}Strings.cpp)
  set(headers ${ARG_OUT_DIR}/${NAME}Strings.h ${ARG_OUT_DIR}/${NAME}StringIds.h)
  set(outputs ${source} ${headers})
  set(options --name ${NAME} --out-dir ${ARG_OUT_DIR})
  if(ARG_BINARY)
    _hii_absolute(binary ${ARG_BINARY})
    list(APPEND options --binary ${binary})
    list(APPEND outputs ${binary})
  endif()
  if(ARG_REQUIRE_IDS_FROM)
    list(APPEND options --require-ids-from ${ARG_REQUIRE_IDS_FROM})
  endif()
  set(kept_lists "")
  foreach(pair ${ARG_TRANSLATED})
    string(FIND "${pair}" "=" equal)
    string(SUBSTRING "${pair}" 0 ${equal} tag)
    math(EXPR after "${equal} + 1")
    string(SUBSTRING "${pair}" ${after} -1 list_file)
    _hii_absolute(list_file ${list_file})
    list(APPEND options --translated ${tag}=${list_file})
    list(APPEND kept_lists ${list_file})
  endforeach()
  file(MAKE_DIRECTORY ${ARG_OUT_DIR})
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${_hii_strc_command} ${options} ${sources}
    DEPENDS ${sources} ${kept_lists} ${_hii_strc_depends}
    COMMENT "Compiling the ${NAME} strings"
    VERBATIM)
  _hii_library(${ARG_TARGET} ${ARG_OUT_DIR} ${source} ${headers})
endfunction()

function(add_hii_forms NAME)
  cmake_parse_arguments(ARG "" "SOURCE;OUT_DIR;TARGET;BINARY" "STRINGS;INCLUDE_DIRS" ${ARGN})
  if(NOT ARG_SOURCE OR NOT ARG_STRINGS)
    message(FATAL_ERROR "add_hii_forms(${NAME}): SOURCE and STRINGS are required")
  endif()
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "add_hii_forms(${NAME}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT ARG_OUT_DIR)
    set(ARG_OUT_DIR ${CMAKE_CURRENT_BINARY_DIR}/hii)
  endif()
  if(NOT ARG_TARGET)
    set(ARG_TARGET ${NAME}Ifr)
  endif()
  _hii_absolute(form_source ${ARG_SOURCE})
  _hii_absolute(strings ${ARG_STRINGS})
  set(source ${ARG_OUT_DIR}/${NAME}Ifr.cpp)
  set(header ${ARG_OUT_DIR}/${NAME}Ifr.h)
  set(outputs ${source} ${header})
  set(options --name ${NAME} --out-dir ${ARG_OUT_DIR})
  foreach(path ${strings})
    list(APPEND options --strings ${path})
  endforeach()
  _hii_absolute(include_dirs ${ARG_INCLUDE_DIRS})
  foreach(dir ${include_dirs})
    list(APPEND options --include-dir ${dir})
  endforeach()
  if(ARG_BINARY)
    _hii_absolute(binary ${ARG_BINARY})
    list(APPEND options --binary ${binary})
    list(APPEND outputs ${binary})
  endif()
  # The compiler names the files a source includes in a depfile, so editing
  # an included file recompiles the formset.
  set(depfile ${ARG_OUT_DIR}/${NAME}Ifr.d)
  list(APPEND options --depfile ${depfile})
  file(MAKE_DIRECTORY ${ARG_OUT_DIR})
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${_hii_formc_command} ${options} ${form_source}
    DEPENDS ${form_source} ${strings} ${_hii_formc_depends}
    DEPFILE ${depfile}
    COMMENT "Compiling the ${NAME} forms"
    VERBATIM)
  _hii_library(${ARG_TARGET} ${ARG_OUT_DIR} ${source} ${header})
endfunction()

function(add_hii_font NAME)
  cmake_parse_arguments(ARG "" "NARROW;WIDE;OUT_DIR;TARGET;BINARY" "STRINGS" ${ARGN})
  if(NOT ARG_NARROW OR NOT ARG_WIDE OR NOT ARG_STRINGS)
    message(FATAL_ERROR "add_hii_font(${NAME}): NARROW, WIDE and STRINGS are required")
  endif()
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "add_hii_font(${NAME}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT ARG_OUT_DIR)
    set(ARG_OUT_DIR ${CMAKE_CURRENT_BINARY_DIR}/hii)
  endif()
  if(NOT ARG_TARGET)
    set(ARG_TARGET ${NAME}Font)
  endif()
  file(MAKE_DIRECTORY ${ARG_OUT_DIR})
  set(fonts "")
  foreach(font ${ARG_NARROW} ${ARG_WIDE})
    if(NOT EXISTS ${font})
      message(FATAL_ERROR "add_hii_font(${NAME}): ${font} is missing (scripts/install-deps.sh installs it)")
    endif()
    if(font MATCHES "\\.gz$")
      get_filename_component(unpacked ${font} NAME_WLE)
      set(unpacked ${ARG_OUT_DIR}/${unpacked})
      add_custom_command(OUTPUT ${unpacked}
        COMMAND gzip -dc ${font} > ${unpacked}
        DEPENDS ${font}
        COMMENT "Unpacking ${font}")
      list(APPEND fonts ${unpacked})
    else()
      list(APPEND fonts ${font})
    endif()
  endforeach()
  list(GET fonts 0 narrow)
  list(GET fonts 1 wide)
  _hii_absolute(strings ${ARG_STRINGS})
  set(source ${ARG_OUT_DIR}/${NAME}Font.cpp)
  set(header ${ARG_OUT_DIR}/${NAME}Font.h)
  set(outputs ${source} ${header})
  set(options --name ${NAME} --out-dir ${ARG_OUT_DIR} --narrow ${narrow} --wide ${wide})
  if(ARG_BINARY)
    _hii_absolute(binary ${ARG_BINARY})
    list(APPEND options --binary ${binary})
    list(APPEND outputs ${binary})
  endif()
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${_hii_fontc_command} ${options} ${strings}
    DEPENDS ${strings} ${fonts} ${_hii_fontc_depends}
    COMMENT "Drawing the ${NAME} glyphs"
    VERBATIM)
  _hii_library(${ARG_TARGET} ${ARG_OUT_DIR} ${source} ${header})
endfunction()
