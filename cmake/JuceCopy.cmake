# JUCE's modules from a copy in the build tree in which a few of JUCE's own
# files are mended, then added as JUCE's package file adds them. Used by
# cmake/JuceForLinux.cmake and cmake/JuceForWindows.cmake. Each mend stops
# the configure with a message when JUCE's text changes, so that a new JUCE
# is looked at rather than left silently unmended.
set(kvl_juce_package /usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5)
set(kvl_juce_copy ${CMAKE_BINARY_DIR}/juce-modules)

# Copies JUCE's MODULE into the build tree, leaving out the files named after
# it: kvl_mend_end writes those, only when they differ, so that a new
# configure does not rebuild JUCE.
function(kvl_copy_juce_module module)
  set(left_out)
  foreach(name ${ARGN})
    list(APPEND left_out PATTERN ${name} EXCLUDE)
  endforeach()
  file(COPY /usr/share/juce/modules/${module} DESTINATION ${kvl_juce_copy} ${left_out})
endfunction()

# Reads JUCE's file PATH (under its modules folder) for the kvl_mend calls
# that follow.
macro(kvl_mend_begin path)
  set(kvl_mend_path ${path})
  file(READ /usr/share/juce/modules/${path} kvl_mend_text)
  string(REPLACE "\r\n" "\n" kvl_mend_text "${kvl_mend_text}")
endmacro()

# Replaces JUCE's text OLD by NEW, or stops when OLD is not there exactly once.
function(kvl_mend old new)
  string(FIND "${kvl_mend_text}" "${old}" first)
  string(FIND "${kvl_mend_text}" "${old}" last REVERSE)
  if(first EQUAL -1 OR NOT first EQUAL last)
    message(FATAL_ERROR "JUCE's ${kvl_mend_path} has changed: check whether it still needs the mend in ${CMAKE_CURRENT_LIST_FILE}")
  endif()
  string(REPLACE "${old}" "${new}" kvl_mend_text "${kvl_mend_text}")
  set(kvl_mend_text "${kvl_mend_text}" PARENT_SCOPE)
endfunction()

function(kvl_mend_end)
  set(staged ${CMAKE_BINARY_DIR}/juce-mended/${kvl_mend_path})
  file(WRITE ${staged} "${kvl_mend_text}")
  file(COPY_FILE ${staged} ${kvl_juce_copy}/${kvl_mend_path} ONLY_IF_DIFFERENT)
endfunction()

# Adds JUCE's modules, each from the copy where one was made, else Debian's.
# A macro: JUCE's files set variables that later calls need.
macro(kvl_add_juce_modules)
  if(NOT TARGET juce::juceaide)
    add_executable(juce::juceaide IMPORTED)
    set_target_properties(juce::juceaide PROPERTIES IMPORTED_LOCATION /usr/lib/x86_64-linux-gnu/juce/juceaide)
  endif()
  set(JUCE_MODULES_DIR ${kvl_juce_copy} CACHE INTERNAL "The path to JUCE modules")
  include(${kvl_juce_package}/JUCEModuleSupport.cmake)
  include(${kvl_juce_package}/JUCEUtils.cmake)
  foreach(kvl_module ${ARGN})
    if(EXISTS ${kvl_juce_copy}/${kvl_module})
      juce_add_module(${kvl_juce_copy}/${kvl_module} ALIAS_NAMESPACE juce)
    else()
      juce_add_module(/usr/share/juce/modules/${kvl_module} ALIAS_NAMESPACE juce)
    endif()
  endforeach()
endmacro()
