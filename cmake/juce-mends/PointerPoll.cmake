# The desktop's pointer poll (juce_Desktop.cpp), which runs while a popup such
# as the open language list listens to the mouse. Included by
# cmake/JuceForLinux.cmake and cmake/JuceForWindows.cmake.
kvl_mend_begin(juce_gui_basics/desktop/juce_Desktop.cpp)
# A pointer at rest lets the poll fall back to 5 Hz, half JUCE's resting rate:
# a move is still seen within 200 ms, and brings the 50 Hz back.
kvl_mend(
  [=[
    if (lastFakeMouseMove != getMousePositionFloat())
        sendMouseMove();
}
]=]
  [=[
    if (lastFakeMouseMove != getMousePositionFloat())
        sendMouseMove();
    else if (getTimerInterval() != 200)
        startTimer (200);
}
]=])
kvl_mend_end()
