# JUCE for the 32-bit Windows build. JUCE 7.0.5 takes a stand-in for
# __uuidof on 32-bit mingw that its own Windows accessibility code cannot
# compile with (it hands expressions, not types, to __uuidof). mingw-w64's
# own __uuidof works the same on both bitnesses, so the modules are used from
# a copy whose one condition is mended to pick it, as on 64-bit.
include(cmake/JuceCopy.cmake)
set(kvl_juce_used juce_core juce_events juce_data_structures juce_graphics juce_gui_basics juce_cryptography)

foreach(module IN LISTS kvl_juce_used)
  kvl_copy_juce_module(${module} juce_win32_ComSmartPtr.h)
endforeach()

kvl_mend_begin(juce_core/native/juce_win32_ComSmartPtr.h)
kvl_mend("#if (JUCE_MINGW && JUCE_32BIT) || (! defined (_MSC_VER) && ! defined (__uuidof))"
         "#if ! defined (_MSC_VER) && ! defined (__uuidof)")
kvl_mend_end()

kvl_add_juce_modules(${kvl_juce_used})
