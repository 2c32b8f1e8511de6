# Fails unless the card-reader library's dynamic symbol table defines
# exactly its two entry points.
execute_process(COMMAND nm -D --defined-only ${LIB}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(found "")
foreach(line IN LISTS lines)
  # Version nodes (type A) are not functions.
  if(line MATCHES " A ")
    continue()
  endif()
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${line}")
  list(APPEND found ${name})
endforeach()
list(SORT found)
if(NOT found STREQUAL "MsrGetInfo;MsrInfoUpdate")
  message(FATAL_ERROR "exported: ${found}\nexpected: MsrGetInfo;MsrInfoUpdate")
endif()
