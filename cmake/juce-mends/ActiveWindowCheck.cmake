# JUCE's check of which top-level window is active (juce_TopLevelWindow.cpp)
# backs off after each change to one look every 1.7 s and then polls at that
# rate for as long as a window is open: under Wine each look is a dozen
# round trips to wineserver across two threads, most of what an idle window
# costs. Windows reports every change the check looks for (WM_ACTIVATEAPP
# when another program takes the foreground, WM_SETFOCUS and WM_KILLFOCUS
# within ours), and JUCE starts a new round of looks on each, so the looks
# stop once they have backed off. Included by cmake/JuceForWindows.cmake
# only: JUCE's X11 code reports no change of the foreground program.
kvl_mend_begin(juce_gui_basics/windows/juce_TopLevelWindow.cpp)
kvl_mend(
  [=[
    void checkFocus()
    {
        startTimer (jmin (1731, getTimerInterval() * 2));
]=]
  [=[
    void checkFocus()
    {
        if (const auto next = getTimerInterval() * 2; next > 1731)
            stopTimer();
        else
            startTimer (next);
]=])
kvl_mend_end()
