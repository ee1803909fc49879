# JUCE for the Windows builds, both bitnesses, from a copy
# (cmake/JuceCopy.cmake) with these mends, one patch of cmake/juce-mends each:
# - MingwUuidof: JUCE 7.0.5 takes a stand-in for __uuidof on 32-bit mingw that
#   its own Windows accessibility code cannot compile with (it hands
#   expressions, not types, to __uuidof). mingw-w64's own __uuidof works the
#   same on both bitnesses, so the one condition is mended to pick it, as on
#   64-bit (where the mended condition reads as JUCE's);
# - VBlankWait: each window's thread waited for the display's vertical blank
#   without pause, whether or not anything waited to be drawn;
# - ActiveWindowCheck: the check of which window is active polled every
#   1.7 s for as long as a window was open, though Windows reports each change;
# - TimerThread, ApproximateClock, PointerPoll and ListPoll, as for Linux
#   (cmake/JuceForLinux.cmake);
# - DropShadowPoll: the drop shadow's look at the virtual desktop, five times
#   a second, now once every two seconds.
include(cmake/JuceCopy.cmake)
set(kvl_juce_used juce_core juce_events juce_data_structures juce_graphics juce_gui_basics juce_cryptography)

foreach(module IN LISTS kvl_juce_used)
  kvl_copy_juce_module(${module} juce_win32_ComSmartPtr.h juce_Time.cpp juce_Timer.cpp juce_Desktop.cpp juce_win32_Windowing.cpp
                       juce_TopLevelWindow.cpp juce_PopupMenu.cpp juce_DropShadower.cpp)
endforeach()

kvl_apply_juce_patch(MingwUuidof)
kvl_apply_juce_patch(VBlankWait)
kvl_apply_juce_patch(TimerThread)
kvl_apply_juce_patch(ApproximateClock)
kvl_apply_juce_patch(PointerPoll)
kvl_apply_juce_patch(ListPoll)
kvl_apply_juce_patch(DropShadowPoll)
kvl_apply_juce_patch(ActiveWindowCheck)

kvl_add_juce_modules(${kvl_juce_used})
