# Fails unless the toolkit's dynamic symbol table defines exactly its one
# entry point.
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
if(NOT found STREQUAL "GzipToolKit_StoreFile")
  message(FATAL_ERROR "exported: ${found}\nexpected: GzipToolKit_StoreFile")
endif()
# The library that imports it must name it as a dependency.
execute_process(COMMAND objdump -p ${IMPORTER}
                OUTPUT_VARIABLE headers RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT headers MATCHES "NEEDED +libGZIPToolKit\\.so")
  message(FATAL_ERROR "${IMPORTER} does not import libGZIPToolKit.so")
endif()
