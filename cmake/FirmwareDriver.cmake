# add_firmware_image(<name> ENTRY <symbol> [APPLICATION] [HOST_ONLY | EFI_ONLY]
#                    SOURCES <files...> [LIBRARIES <targets...>])
#
# Host build: a static library <name> that test programs link together with the
# emulated machine; the entry point is an ordinary function they call.
# EFI build:  <name>.efi, a PE32+ boot-service driver (or, with APPLICATION, an
# application) linked freestanding with lld-link and checked after every link
# by cmake/CheckEfiImage.cmake; a link map <name>.map lies beside it (the
# offsets in a firmware exception report are found there).
# HOST_ONLY / EFI_ONLY: the image exists in that build only (e.g. the VM boot
# applications, which have no meaning on the host).

# Both builds have tests next to their images: the EFI build the image
# check's negative cases, the host build the VM tests (vm/). Testing must be
# enabled before those directories are added; this file is included from the
# top-level directory ahead of them.
enable_testing()

function(add_firmware_image NAME)
  cmake_parse_arguments(ARG "APPLICATION;HOST_ONLY;EFI_ONLY" "ENTRY" "SOURCES;LIBRARIES" ${ARGN})
  if(NOT ARG_ENTRY)
    message(FATAL_ERROR "add_firmware_image(${NAME}): ENTRY is required")
  endif()
  if(ARG_HOST_ONLY AND ARG_EFI_ONLY)
    message(FATAL_ERROR "add_firmware_image(${NAME}): HOST_ONLY and EFI_ONLY exclude each other")
  endif()
  if(EFI_BUILD)
    if(ARG_HOST_ONLY)
      return()
    endif()
    add_executable(${NAME} ${ARG_SOURCES})
    target_link_libraries(${NAME} PRIVATE uefi_lib ${ARG_LIBRARIES})
    set_target_properties(${NAME} PROPERTIES SUFFIX ".efi")
    if(ARG_APPLICATION)
      set(subsystem efi_application)
      set(subsystem_number 10)
    else()
      set(subsystem efi_boot_service_driver)
      set(subsystem_number 11)
    endif()
    # /include keeps the runtime's relocation anchor in every image, so that
    # even a driver with no address in its data has a non-empty relocation
    # directory for the image check (see uefi/efi/Runtime.cpp).
    target_link_options(${NAME} PRIVATE
      "/entry:${ARG_ENTRY}"
      "/subsystem:${subsystem}"
      "/include:gEfiImageRelocationAnchor"
      "/map:$<TARGET_FILE_DIR:${NAME}>/${NAME}.map")
    add_custom_command(TARGET ${NAME} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -DIMAGE=$<TARGET_FILE:${NAME}> -DSUBSYSTEM=${subsystem_number}
              -P ${PROJECT_SOURCE_DIR}/cmake/CheckEfiImage.cmake
      VERBATIM)
    set_property(GLOBAL APPEND PROPERTY EFI_IMAGES ${NAME})
  else()
    if(ARG_EFI_ONLY)
      return()
    endif()
    add_library(${NAME} STATIC ${ARG_SOURCES})
    target_link_libraries(${NAME} PUBLIC uefi_lib ${ARG_LIBRARIES})
  endif()
endfunction()
