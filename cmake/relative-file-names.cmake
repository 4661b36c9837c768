# Included by cmake/mingw-w64-x86_64.cmake: the file names the compiler writes into the
# programs (__FILE__, debugging data) are the same whether ccache compiled an object or a
# plain compile did, wherever the clone lies.
#
# ccache, whose base folder is the clone (scripts/compiler-cache.sh), hands the compiler
# every path inside the clone relative to the folder the object is compiled in
# (../../app/main.cpp from build-win/app, `.` for that folder itself): that is how a clone
# in another folder hits the same objects. A plain compile gets CMake's absolute paths. So
# every compiled target maps each folder from the clone down to its compile folder to the
# ../ that ccache writes for it, the deepest last (the compiler takes the last map that
# matches), and ./ to nothing. Both compiles then write the same names. ccache leaves the
# maps out of its key (they still shape the compile folder in the debugging data), so
# scripts/windows/build.sh has it hash this file and the toolchain file instead: objects
# made under other maps are never taken.

# The folder the generator compiles a target's objects in: Make enters the target's own
# build folder, Ninja stays at the top.
function(brimlow_compile_folder target result)
  if(CMAKE_GENERATOR MATCHES "Ninja")
    set(${result} "${CMAKE_BINARY_DIR}" PARENT_SCOPE)
  else()
    get_target_property(folder ${target} BINARY_DIR)
    set(${result} "${folder}" PARENT_SCOPE)
  endif()
endfunction()

function(brimlow_map_file_names target)
  brimlow_compile_folder(${target} folder)
  file(RELATIVE_PATH down "${CMAKE_SOURCE_DIR}" "${folder}")
  # A build folder outside the clone: ccache's relative paths would climb out of the clone
  # and name where it lies, so nothing here can make them equal; the toolchain's absolute
  # maps still keep the folders out of a plain compile.
  if(down MATCHES "^\\.\\.(/|$)")
    return()
  endif()
  set(parts "")
  if(NOT down STREQUAL "")
    string(REPLACE "/" ";" parts "${down}")
  endif()
  list(LENGTH parts depth)
  set(ancestor "${CMAKE_SOURCE_DIR}")
  string(REPEAT "../" ${depth} up)
  set(maps "-ffile-prefix-map=./=" "-ffile-prefix-map=${ancestor}/=${up}")
  foreach(part IN LISTS parts)
    string(APPEND ancestor "/${part}")
    math(EXPR depth "${depth} - 1")
    string(REPEAT "../" ${depth} up)
    list(APPEND maps "-ffile-prefix-map=${ancestor}/=${up}")
  endforeach()
  target_compile_options(${target} PRIVATE ${maps})
endfunction()

# Runs once the whole project is read: every compiled target of every folder.
function(brimlow_map_all_file_names)
  set(folders "${CMAKE_SOURCE_DIR}")
  while(folders)
    list(POP_FRONT folders folder)
    get_property(subfolders DIRECTORY "${folder}" PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${subfolders})
    get_property(targets DIRECTORY "${folder}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
        brimlow_map_file_names(${target})
      endif()
    endforeach()
  endwhile()
endfunction()

# The toolchain file is read again by every compiler check; only the project's own reading
# schedules the maps, and only once.
get_property(in_compiler_check GLOBAL PROPERTY IN_TRY_COMPILE)
get_property(scheduled GLOBAL PROPERTY BRIMLOW_FILE_NAMES_SCHEDULED)
if(NOT in_compiler_check AND NOT scheduled)
  set_property(GLOBAL PROPERTY BRIMLOW_FILE_NAMES_SCHEDULED TRUE)
  cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL brimlow_map_all_file_names)
endif()
