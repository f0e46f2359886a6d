# Makes a delay-load import library from an ordinary one: the program that
# links it loads the DLL at its first call into it, not at start-up.
#   cmake -DNM=... -DDLLTOOL=... -DOBJCOPY=... -DIMPORT_LIBRARY=libX.a -DDLL=X.dll
#         -DSTRIP_UNDERSCORE=ON|OFF -DOUTPUT=libX_delay.a -P delay_import.cmake
execute_process(COMMAND "${NM}" --defined-only "${IMPORT_LIBRARY}" OUTPUT_VARIABLE symbols
                COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "[^\n]+ T [^\n]+" functions "${symbols}")
set(exports "")
foreach(line IN LISTS functions)
  string(REGEX REPLACE "^.* T " "" name "${line}")
  # i686 C names carry a leading underscore that the DLL's names do not.
  if(STRIP_UNDERSCORE)
    string(REGEX REPLACE "^_" "" name "${name}")
  endif()
  list(APPEND exports "${name}")
endforeach()
list(REMOVE_DUPLICATES exports)
list(JOIN exports "\n" export_lines)
file(WRITE "${OUTPUT}.def" "LIBRARY ${DLL}\nEXPORTS\n${export_lines}\n")
# --kill-at: the DLL exports the stdcall names without their @ suffix.
execute_process(COMMAND "${DLLTOOL}" --kill-at --input-def "${OUTPUT}.def" --dllname "${DLL}"
                        --output-delaylib "${OUTPUT}.thunks" COMMAND_ERROR_IS_FATAL ANY)
# A function's slot starts out at its thunk, which loads the DLL.  Code that
# calls through the slot (every dllimport declaration) never names the thunk,
# and the i686 linker drops the code of an import library's member that
# nothing names: the slot would then start out null.  Marked as data, the
# thunks are kept, and the linker script still places .text$* in the
# program's code.
execute_process(COMMAND "${OBJCOPY}" "--rename-section=.text=.text$delay,contents,alloc,load,readonly,data"
                        "${OUTPUT}.thunks" "${OUTPUT}" COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE "${OUTPUT}.thunks")
