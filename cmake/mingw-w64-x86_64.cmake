# Cross-building the Windows program (64-bit) with Debian's mingw-w64 compilers, the
# posix-threads flavour (std::thread needs it).
#
# BRIMLOW_MINGW_PREFIXES: the install folders of the cross-built libraries (written by
# scripts/windows/build-libs.sh); their headers, libraries, CMake packages, pkg-config files
# and wx-config are searched there and in the compiler's own sysroot, never on the host.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(BRIMLOW_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${BRIMLOW_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${BRIMLOW_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${BRIMLOW_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${BRIMLOW_MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${BRIMLOW_MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")

# try_compile projects see the prefixes too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES BRIMLOW_MINGW_PREFIXES)

set(CMAKE_FIND_ROOT_PATH /usr/${BRIMLOW_MINGW_TRIPLET} ${BRIMLOW_MINGW_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads only the cross-built libraries' files.
set(pc_dirs "")
foreach(prefix IN LISTS BRIMLOW_MINGW_PREFIXES)
  list(APPEND pc_dirs ${prefix}/lib/pkgconfig ${prefix}/lib64/pkgconfig)
endforeach()
string(REPLACE ";" ":" pc_dirs "${pc_dirs}")
set(ENV{PKG_CONFIG_LIBDIR} "${pc_dirs}")
set(ENV{PKG_CONFIG_PATH} "")
set(PKG_CONFIG_ARGN --static)

# The host's wx-config would describe GTK: take the cross-built one.
foreach(prefix IN LISTS BRIMLOW_MINGW_PREFIXES)
  if(EXISTS ${prefix}/bin/wx-config)
    set(wxWidgets_CONFIG_EXECUTABLE ${prefix}/bin/wx-config CACHE FILEPATH "" FORCE)
  endif()
endforeach()

# Static libraries only, and a program that needs no DLL beyond Windows' own: the C++
# runtime, libgcc and winpthread go into the .exe.
set(OPENSSL_USE_STATIC_LIBS TRUE)
# --no-insert-timestamp: the PE header gets no link time, so two builds of one commit give
# the same bytes.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--no-insert-timestamp")

# Reproducible across folders and with or without ccache: each target writes the paths in
# the clone as ccache hands them to the compiler, relative to the folder it compiles in
# (relative-file-names.cmake). What no target's maps cover (the compiler checks of the
# configure step, a build folder outside the clone) still names no folder: the clone and
# the build folder are written as "." and "./build", the build folder last, so it wins
# where it lies inside the clone.
include(${CMAKE_CURRENT_LIST_DIR}/relative-file-names.cmake)
set(prefix_maps "-ffile-prefix-map=${CMAKE_SOURCE_DIR}=. -ffile-prefix-map=${CMAKE_BINARY_DIR}=./build")
set(CMAKE_C_FLAGS_INIT "${prefix_maps}")
set(CMAKE_CXX_FLAGS_INIT "${prefix_maps}")
