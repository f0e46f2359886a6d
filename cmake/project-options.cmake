# Options for the project's own code (third-party code is added before this).
add_compile_options(-Wall -Wextra)
include_directories("${CMAKE_SOURCE_DIR}")

# A static library made of every .cpp in the calling folder and its
# subfolders but the listed program sources, or with FOLDER, of the .cpp
# files of that one subfolder (its own subfolders are layers of their own);
# nothing is made while there are no sources yet.
function(add_folder_library name)
  cmake_parse_arguments(arg "" "FOLDER" "EXCLUDE;LINK" ${ARGN})
  if(arg_FOLDER)
    file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${arg_FOLDER}/*.cpp")
  else()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  endif()
  foreach(excluded IN LISTS arg_EXCLUDE)
    list(REMOVE_ITEM sources "${CMAKE_CURRENT_SOURCE_DIR}/${excluded}")
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_link_libraries(${name} PUBLIC ${arg_LINK})
  endif()
endfunction()

# A program as it ships: its debug information and symbols go to NAME.debug
# beside it in the build tree, and the program itself is stripped of both
# (a symbol table is no use at run time) and names that file in a
# .gnu_debuglink section, where debuggers find it.
function(ship_stripped target)
  set(program "$<TARGET_FILE:${target}>")
  set(debug "$<TARGET_FILE_DIR:${target}>/$<TARGET_FILE_BASE_NAME:${target}>.debug")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${CMAKE_OBJCOPY}" --only-keep-debug "${program}" "${debug}"
    COMMAND "${CMAKE_OBJCOPY}" --strip-all "${program}"
    COMMAND "${CMAKE_OBJCOPY}" "--add-gnu-debuglink=${debug}" "${program}"
    COMMENT "Moving the debug information of ${target} into its .debug file"
    VERBATIM)
endfunction()
