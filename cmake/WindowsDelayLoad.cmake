# Windows system DLLs that are no KnownDLL are looked for in the program's
# own folder first, and a static import is bound before any of our code can
# change that. So the programs import none of them directly: each one JUCE
# asks for is delay-loaded, at its first call, which the DLL search set up
# first thing in every program confines to System32 (src/platform/DllSearch.h).
#
# For each such DLL, cmake/delay-load/NAME.def lists the functions the
# programs use (with their i686 stdcall argument sizes); a function missing
# there fails the link. From it dlltool makes a delay-import library libNAME.a
# in a folder that the linker searches before mingw-w64's own, so JUCE's
# -lNAME finds it. wsock32 is not imported at all: every socket function JUCE
# uses is also in ws2_32, a KnownDLL, which an empty libwsock32.a leaves to it.
#
# Code that reaches a function only through its __imp_ pointer (a dllimport
# declaration, as JUCE's are) never names the stub symbol, and on i686 GNU
# ld then discards the stub's section: with it goes the thunk that the
# pointer starts at, and the pointer is left 0, a call to address 0. So
# every library that links one of these DLLs also names each stub symbol to
# the linker (kvl_delay_NAME, linked beside NAME in cmake/JuceModules.cmake),
# which keeps the stubs on both bitnesses.
if(NOT WIN32)
  return()
endif()

set(KVL_DELAY_LOAD_DIR ${CMAKE_BINARY_DIR}/delay-load)
file(MAKE_DIRECTORY ${KVL_DELAY_LOAD_DIR})
find_program(KVL_DELAY_DLLTOOL NAMES ${KVL_MINGW_TRIPLE}-dlltool REQUIRED)

file(GLOB kvl_delay_defs CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/delay-load/*.def)
set(KVL_DELAY_LOADED_DLLS "")
foreach(def ${kvl_delay_defs})
  get_filename_component(name ${def} NAME_WE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${def})
  file(READ ${def} content)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    # The import symbols keep the stdcall decoration, the DLL's names do not.
    set(kill_at --kill-at)
    set(symbol_prefix _)
  else()
    string(REGEX REPLACE "@[0-9]+" "" content "${content}")
    set(kill_at "")
    set(symbol_prefix "")
  endif()
  file(WRITE ${KVL_DELAY_LOAD_DIR}/${name}.def "${content}")
  # Relative names: dlltool makes its symbol names from the output's path,
  # which would name the build folder in the programs.
  execute_process(
    COMMAND ${KVL_DELAY_DLLTOOL} ${kill_at} --input-def ${name}.def --dllname ${name}.dll --output-delaylib lib${name}.a
    WORKING_DIRECTORY ${KVL_DELAY_LOAD_DIR}
    RESULT_VARIABLE failed ERROR_VARIABLE error)
  if(failed)
    message(FATAL_ERROR "dlltool could not make the delay-import library of ${name}.dll: ${error}")
  endif()
  list(APPEND KVL_DELAY_LOADED_DLLS ${name}.dll)

  # Every function's stub symbol, named to the linker: see above.
  string(REGEX MATCHALL "\n[A-Za-z_][A-Za-z0-9_]*(@[0-9]+)?" functions "${content}")
  add_library(kvl_delay_${name} INTERFACE)
  foreach(function ${functions})
    string(STRIP "${function}" function)
    if(function MATCHES "^(LIBRARY|EXPORTS)$")
      continue()
    endif()
    target_link_options(kvl_delay_${name} INTERFACE "LINKER:--undefined=${symbol_prefix}${function}")
  endforeach()
endforeach()

# An archive with no members.
file(WRITE ${KVL_DELAY_LOAD_DIR}/libwsock32.a "!<arch>\n")

# Searched by a relative name: the linker lays out the import section by the
# names of the archives it read, so an absolute one would put these libraries
# before or after mingw-w64's (/usr/...) depending on where the build folder
# is, and change the programs' bytes. Ninja links from the build folder.
if(NOT CMAKE_GENERATOR MATCHES "^Ninja")
  message(FATAL_ERROR "The Windows build is made with Ninja (scripts/build-windows)")
endif()
file(RELATIVE_PATH kvl_delay_search ${CMAKE_BINARY_DIR} ${KVL_DELAY_LOAD_DIR})
add_link_options(-L${kvl_delay_search})
