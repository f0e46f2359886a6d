find_package(Python3 REQUIRED COMPONENTS Interpreter)

# Third-party libraries: ICU (static, from scripts/build-icu), zlib (Debian's
# MinGW package) and GoogleTest (Debian's sources, built here for the target).

set(ICU_ROOT "" CACHE PATH "Install prefix of the static MinGW ICU build")
if(NOT ICU_ROOT OR NOT EXISTS "${ICU_ROOT}/lib/libsicuuc.a")
  message(FATAL_ERROR "ICU_ROOT must name the prefix printed by scripts/build-icu")
endif()
file(GLOB ICU_DATA_FILE "${ICU_ROOT}/share/icudt*l.dat")

add_library(icu INTERFACE)
target_include_directories(icu SYSTEM INTERFACE "${ICU_ROOT}/include")
target_compile_definitions(icu INTERFACE U_STATIC_IMPLEMENTATION)
target_link_libraries(icu INTERFACE
  "${ICU_ROOT}/lib/libsicuin.a" "${ICU_ROOT}/lib/libsicuuc.a" "${ICU_ROOT}/lib/libsicudt.a"
  advapi32)

find_library(ZLIB_STATIC NAMES libz.a REQUIRED)
find_path(ZLIB_INCLUDE zlib.h REQUIRED)
add_library(zlib INTERFACE)
target_include_directories(zlib SYSTEM INTERFACE "${ZLIB_INCLUDE}")
target_link_libraries(zlib INTERFACE "${ZLIB_STATIC}")

if(BUILD_TESTING OR NOT DEFINED BUILD_TESTING)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
endif()
