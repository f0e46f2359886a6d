# Options for the project's own code (third-party code is added before this).
add_compile_options(-Wall -Wextra)
include_directories("${CMAKE_SOURCE_DIR}")

# A static library made of the .cpp files of the calling folder, or with
# FOLDER of that subfolder, but the listed program sources (subfolders are
# layers of their own, each with a library of its own); nothing is made while
# there are no sources yet.  scripts/check-includes reads these lines: a
# folder's library must link what the folder includes.
function(add_folder_library name)
  cmake_parse_arguments(arg "" "FOLDER" "EXCLUDE;LINK" ${ARGN})
  set(folder "${CMAKE_CURRENT_SOURCE_DIR}")
  if(arg_FOLDER)
    set(folder "${folder}/${arg_FOLDER}")
  endif()
  file(GLOB sources CONFIGURE_DEPENDS "${folder}/*.cpp")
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
