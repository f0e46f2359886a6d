# Options for the project's own code (third-party code is added before this).
add_compile_options(-Wall -Wextra)
include_directories("${CMAKE_SOURCE_DIR}")

# A static library made of every .cpp in the calling folder and its
# subfolders but the listed program sources; nothing is made while the
# folder has no sources yet.
function(add_folder_library name)
  cmake_parse_arguments(arg "" "" "EXCLUDE;LINK" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  foreach(excluded IN LISTS arg_EXCLUDE)
    list(REMOVE_ITEM sources "${CMAKE_CURRENT_SOURCE_DIR}/${excluded}")
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC ${arg_LINK})
  endif()
endfunction()
