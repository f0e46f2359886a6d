# Makes a delay-load import library from an ordinary one: the program that
# links it loads the DLL at its first call into it, not at start-up.
#   cmake -DNM=... -DDLLTOOL=... -DIMPORT_LIBRARY=libX.a -DDLL=X.dll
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
                        --output-delaylib "${OUTPUT}" COMMAND_ERROR_IS_FATAL ANY)
