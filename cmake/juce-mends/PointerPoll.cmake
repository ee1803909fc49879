# The desktop's pointer poll (juce_Desktop.cpp), which runs while a popup such
# as the open language list listens to the mouse. Included by
# cmake/JuceForLinux.cmake and cmake/JuceForWindows.cmake.
kvl_mend_begin(juce_gui_basics/desktop/juce_Desktop.cpp)
# A pointer at rest lets the poll fall back to once a second. Moves over the
# program's own windows come as events; this poll only sees the pointer
# elsewhere, within a second, and a move brings the 50 Hz back.
kvl_mend(
  [=[
    if (lastFakeMouseMove != getMousePositionFloat())
        sendMouseMove();
}
]=]
  [=[
    if (lastFakeMouseMove != getMousePositionFloat())
        sendMouseMove();
    else if (getTimerInterval() != 1000)
        startTimer (1000);
}
]=])
kvl_mend_end()
