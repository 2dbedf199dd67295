# add_firmware_image(<name> ENTRY <symbol> [APPLICATION] SOURCES <files...> [LIBRARIES <targets...>])
#
# Host build: a static library <name> that test programs link together with the
# emulated machine; the entry point is an ordinary function they call.
# EFI build:  <name>.efi, a PE32+ boot-service driver (or, with APPLICATION, an
# application) linked freestanding with lld-link, checked by check-efi-image.
function(add_firmware_image NAME)
  cmake_parse_arguments(ARG "APPLICATION;HOST_ONLY;EFI_ONLY" "ENTRY" "SOURCES;LIBRARIES" ${ARGN})
  if(NOT ARG_ENTRY)
    message(FATAL_ERROR "add_firmware_image(${NAME}): ENTRY is required")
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
    target_link_options(${NAME} PRIVATE "/entry:${ARG_ENTRY}" "/subsystem:${subsystem}")
    add_custom_command(TARGET ${NAME} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -DIMAGE=$<TARGET_FILE:${NAME}> -DSUBSYSTEM=${subsystem_number}
              -P ${PROJECT_SOURCE_DIR}/cmake/CheckEfiImage.cmake
      VERBATIM)
  else()
    if(ARG_EFI_ONLY)
      return()
    endif()
    add_library(${NAME} STATIC ${ARG_SOURCES})
    target_link_libraries(${NAME} PUBLIC uefi_lib ${ARG_LIBRARIES})
  endif()
endfunction()
