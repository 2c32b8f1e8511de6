# Fails unless the library's dynamic symbol table defines exactly the
# public functions (nothing of the library's internals).
execute_process(COMMAND nm -D --defined-only ${LIB}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
set(expected
    H2_Qor_Approval H2_Secure_Setup QorCat_SetNoticeHandler Qor_Approval
    Qor_RuleDownload VB_H2_Qor_Approval VB_H2_Secure_Setup VB_Qor_Approval
    VB_Qor_RuleDownload)
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(found "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${line}")
  # Version nodes (type A) are not functions.
  if(line MATCHES " A ")
    continue()
  endif()
  list(APPEND found ${name})
endforeach()
list(SORT found)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "exported: ${found}\nexpected: ${expected}")
endif()
