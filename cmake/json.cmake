# nlohmann/json, header-only, from Debian's nlohmann-json3-dev. A native build takes the
# package's own CMake target. A cross-build must not search the build machine's
# /usr/include (its C library headers would shadow the target's), so the json headers
# alone are copied into the build folder and used from there.
if(CMAKE_CROSSCOMPILING)
  set(BRIMLOW_JSON_SOURCE /usr/include/nlohmann)
  if(NOT EXISTS ${BRIMLOW_JSON_SOURCE}/json.hpp)
    message(FATAL_ERROR "nlohmann/json.hpp not found: install nlohmann-json3-dev")
  endif()
  set(BRIMLOW_JSON_INCLUDE ${CMAKE_BINARY_DIR}/json-include)
  file(COPY ${BRIMLOW_JSON_SOURCE} DESTINATION ${BRIMLOW_JSON_INCLUDE})
  add_library(nlohmann_json INTERFACE)
  target_include_directories(nlohmann_json SYSTEM INTERFACE ${BRIMLOW_JSON_INCLUDE})
  add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)
else()
  find_package(nlohmann_json 3.10 REQUIRED)
endif()
