# Toolchain of the EFI build: clang++ and lld-link producing freestanding
# PE32+ images for x86-64 UEFI firmware.
#
# CMake sees a "Generic" system (no operating system, no C runtime). Sources
# are compiled for the x86_64-unknown-windows target, whose object format
# (COFF) and calling convention (Microsoft x64) are the ones UEFI uses; static
# libraries are GNU-style archives written by llvm-ar, which lld-link reads;
# executables are linked by lld-link directly, never through the compiler
# driver, so that no C runtime, default library or import is added.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(EFI_BUILD ON CACHE BOOL "Building the freestanding UEFI images" FORCE)

find_program(EFI_CLANGXX NAMES clang++ clang++-14 clang++-15 clang++-16 REQUIRED)
find_program(EFI_LLD_LINK NAMES lld-link lld-link-14 lld-link-15 lld-link-16 REQUIRED)
find_program(EFI_LLVM_AR NAMES llvm-ar llvm-ar-14 llvm-ar-15 llvm-ar-16 REQUIRED)
find_program(EFI_LLVM_RANLIB NAMES llvm-ranlib llvm-ranlib-14 llvm-ranlib-15 llvm-ranlib-16 REQUIRED)

set(CMAKE_CXX_COMPILER "${EFI_CLANGXX}")
set(CMAKE_LINKER "${EFI_LLD_LINK}" CACHE FILEPATH "" FORCE)
set(CMAKE_AR "${EFI_LLVM_AR}" CACHE FILEPATH "" FORCE)
set(CMAKE_RANLIB "${EFI_LLVM_RANLIB}" CACHE FILEPATH "" FORCE)

# The compiler checks may only compile and archive: there is nothing to link
# a test program against.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# The target is given as a flag. For this target CMake identifies the compiler
# as clang simulating MSVC and leaves the command-line rules to the Windows
# platform files, which a Generic system does not load; so CMake would pass
# neither CMAKE_CXX_COMPILER_TARGET nor a dependency-file option. Both are
# given here: the target in the flags, the header dependencies (for Ninja)
# as GNU-style depfiles.
set(CMAKE_DEPFILE_FLAGS_CXX "-MD -MT <DEP_TARGET> -MF <DEP_FILE>")
set(CMAKE_CXX_DEPFILE_FORMAT gcc)

# Freestanding C++ for firmware. The windows target silently enables MS
# compatibility, delayed template parsing and exceptions: each is turned off.
# Only the compiler's own headers (stddef.h, stdint.h, stdarg.h, ...) are on
# the include path: -nostdinc++ and -nostdlibinc drop the C++ library and the
# host's /usr/include, so an accidental #include <vector> fails. Every
# function and object gets a section of its own, so that the link keeps only
# what an image reaches (/opt:ref below): a driver carries the parts of the
# library layer it calls, not every file it calls into.
set(EFI_CXX_FLAGS
  --target=x86_64-unknown-windows
  -ffreestanding
  -nostdinc++
  -nostdlibinc
  -fno-exceptions
  -fno-rtti
  -fno-stack-protector
  -mno-red-zone
  -mno-stack-arg-probe
  -fno-threadsafe-statics
  -fno-delayed-template-parsing
  -fno-ms-compatibility
  -ffunction-sections
  -fdata-sections
  -Werror=global-constructors
  -Werror=exit-time-destructors
  -Wall
  -Wextra
  -Werror
  -Wno-unused-parameter)
list(JOIN EFI_CXX_FLAGS " " EFI_CXX_FLAGS_STRING)
set(CMAKE_CXX_FLAGS_INIT "${EFI_CXX_FLAGS_STRING}")

# Optimisation per configuration; -O2 unless a configuration says otherwise.
# Cache entries made here win over the defaults CMake would add later.
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE Release CACHE STRING "Build type" FORCE)
endif()
set(CMAKE_CXX_FLAGS_RELEASE "-O2" CACHE STRING "")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O2 -g" CACHE STRING "")
set(CMAKE_CXX_FLAGS_MINSIZEREL "-Os" CACHE STRING "")
set(CMAKE_CXX_FLAGS_DEBUG "-O0 -g" CACHE STRING "")

# Link: lld-link with no default libraries, keeping only the sections an
# image reaches (/opt:ref). add_firmware_image adds /entry and /subsystem per
# image; the result is PE32+ with a .reloc section and no imports
# (cmake/CheckEfiImage.cmake verifies every image after its link).
set(CMAKE_CXX_LINK_EXECUTABLE
  "<CMAKE_LINKER> /nologo /nodefaultlib /machine:x64 /opt:ref <LINK_FLAGS> <OBJECTS> /out:<TARGET> <LINK_LIBRARIES>")
set(CMAKE_EXECUTABLE_SUFFIX_CXX ".efi")

