# Module-definition files for both Windows builds. The .def files in the
# source name the stdcall functions as the 32-bit compiler decorates them
# ("VB_Qor_Approval@24"). On x64 there is one calling convention and no
# decoration, so the x64 build uses a copy without the "@n" suffixes;
# ordinals (" @5") and everything else stay as they are.
#
# qorcat_module_definition(SOURCE_DEF OUTPUT_VARIABLE)
# Sets OUTPUT_VARIABLE to the .def this build links with: SOURCE_DEF on
# 32-bit Windows, the generated copy on x64.
set(QORCAT_WINDOWS_X64 OFF)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(QORCAT_WINDOWS_X64 ON)
endif()

function(qorcat_module_definition source output_variable)
  if(NOT QORCAT_WINDOWS_X64)
    set(${output_variable} ${source} PARENT_SCOPE)
    return()
  endif()
  get_filename_component(name ${source} NAME)
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/generated/x64/${name})
  file(READ ${source} text)
  string(REGEX REPLACE "([A-Za-z0-9_])@[0-9]+" "\\1" text "${text}")
  file(CONFIGURE OUTPUT ${generated} CONTENT "${text}" @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  set(${output_variable} ${generated} PARENT_SCOPE)
endfunction()
