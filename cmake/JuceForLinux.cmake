# JUCE for the Linux build, from a copy (cmake/JuceCopy.cmake) in which
# JUCE 7.0.5's needless wake-ups are mended, so that a window with nothing to
# do sleeps (one patch of cmake/juce-mends each):
# - RepaintTimer: each window's repaints were flushed from a timer at the
#   display's rate that never stopped (under Xvfb, at 85 Hz, about 800
#   wake-ups a second across the threads);
# - TimerThread and ApproximateClock: the timer thread woke at least every
#   100 ms whatever its timers asked for, to keep an approximate clock fresh,
#   and three to four times a tick where two do;
# - PointerPoll: the open language list's pointer poll, once the pointer had
#   moved, stayed at 50 Hz until the list closed; at rest it now polls once a second;
# - ListPoll: the open list's own pointer poll ran at 20 Hz while it was open;
# - QueuedXEvents: X events that a round trip had read into Xlib's queue waited
#   for the server's next byte (a close request as the window appeared was
#   left unhandled).
# Only juce_core, juce_events and juce_gui_basics are copied; the other modules are Debian's.
include(cmake/JuceCopy.cmake)
kvl_copy_juce_module(juce_core juce_Time.cpp)
kvl_copy_juce_module(juce_events juce_Timer.cpp juce_linux_Messaging.cpp juce_linux_EventLoop.h)
kvl_copy_juce_module(juce_gui_basics juce_linux_Windowing.cpp juce_Desktop.cpp juce_linux_XWindowSystem.cpp
  juce_PopupMenu.cpp)

kvl_apply_juce_patch(RepaintTimer)
kvl_apply_juce_patch(TimerThread)
kvl_apply_juce_patch(ApproximateClock)
kvl_apply_juce_patch(PointerPoll)
kvl_apply_juce_patch(QueuedXEvents)
kvl_apply_juce_patch(ListPoll)

kvl_add_juce_modules(juce_core juce_events juce_data_structures juce_graphics juce_gui_basics juce_cryptography)
