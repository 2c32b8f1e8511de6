# Fails unless the dynamic symbol table of LIB defines exactly the symbols
# in EXPECTED (a ;-list, sorted), nothing of the library's internals. With
# IMPORTER and NEEDED, also fails unless IMPORTER names NEEDED as a
# dependency.
execute_process(COMMAND nm -D --defined-only ${LIB}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(found "")
foreach(line IN LISTS lines)
  # Version nodes (type A) are not symbols of the library's own.
  if(line MATCHES " A ")
    continue()
  endif()
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${line}")
  list(APPEND found ${name})
endforeach()
list(SORT found)
if(NOT found STREQUAL EXPECTED)
  message(FATAL_ERROR "exported: ${found}\nexpected: ${EXPECTED}")
endif()
if(DEFINED IMPORTER)
  execute_process(COMMAND objdump -p ${IMPORTER}
                  OUTPUT_VARIABLE headers RESULT_VARIABLE status)
  string(REPLACE "." "\\." needed_pattern "${NEEDED}")
  if(NOT status EQUAL 0 OR NOT headers MATCHES "NEEDED +${needed_pattern}")
    message(FATAL_ERROR "${IMPORTER} does not import ${NEEDED}")
  endif()
endif()
