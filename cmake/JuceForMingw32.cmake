# JUCE for the 32-bit Windows build. JUCE 7.0.5 takes a stand-in for
# __uuidof on 32-bit mingw that its own Windows accessibility code cannot
# compile with (it hands expressions, not types, to __uuidof). mingw-w64's
# own __uuidof works the same on both bitnesses, so the modules are used from
# a copy whose one condition is mended to pick it, as on 64-bit. Otherwise
# this does what JUCE's package file does, for the modules the program uses.
set(kvl_juce_package /usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5)
set(kvl_juce_modules ${CMAKE_BINARY_DIR}/juce-modules)
set(kvl_juce_used juce_core juce_events juce_data_structures juce_graphics juce_gui_basics juce_cryptography)

foreach(module IN LISTS kvl_juce_used)
  file(COPY /usr/share/juce/modules/${module} DESTINATION ${kvl_juce_modules})
endforeach()

set(kvl_uuid_header juce_core/native/juce_win32_ComSmartPtr.h)
file(READ /usr/share/juce/modules/${kvl_uuid_header} text)
set(kvl_uuid_old "#if (JUCE_MINGW && JUCE_32BIT) || (! defined (_MSC_VER) && ! defined (__uuidof))")
set(kvl_uuid_new "#if ! defined (_MSC_VER) && ! defined (__uuidof)")
string(FIND "${text}" "${kvl_uuid_old}" found)
if(found EQUAL -1)
  message(FATAL_ERROR "${kvl_uuid_header} has changed: check whether the 32-bit build still needs its mending")
endif()
string(REPLACE "${kvl_uuid_old}" "${kvl_uuid_new}" text "${text}")
file(WRITE ${CMAKE_BINARY_DIR}/juce-mended.h "${text}")
# Only when it differs, so that a new configure does not rebuild JUCE.
file(COPY_FILE ${CMAKE_BINARY_DIR}/juce-mended.h ${kvl_juce_modules}/${kvl_uuid_header} ONLY_IF_DIFFERENT)

if(NOT TARGET juce::juceaide)
  add_executable(juce::juceaide IMPORTED)
  set_target_properties(juce::juceaide PROPERTIES IMPORTED_LOCATION /usr/lib/x86_64-linux-gnu/juce/juceaide)
endif()
set(JUCE_MODULES_DIR ${kvl_juce_modules} CACHE INTERNAL "The path to JUCE modules")
include(${kvl_juce_package}/JUCEModuleSupport.cmake)
include(${kvl_juce_package}/JUCEUtils.cmake)
foreach(module IN LISTS kvl_juce_used)
  juce_add_module(${kvl_juce_modules}/${module} ALIAS_NAMESPACE juce)
endforeach()
