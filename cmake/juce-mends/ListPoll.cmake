# The open language list's own pointer poll (juce_PopupMenu.cpp), which ran at
# 20 Hz for as long as the list was open, each tick asking the display server
# three to four times where the pointer is and what holds the focus; and on
# Windows the drop shadow's check, five times a second, whether its window is
# on the current virtual desktop (juce_DropShadower.cpp). Included by
# cmake/JuceForLinux.cmake and cmake/JuceForWindows.cmake.
kvl_mend_begin(juce_gui_basics/menus/juce_PopupMenu.cpp)
# A pointer that rests, with no button down, over a plain list (no sub-menu,
# nothing to scroll) lets the poll fall back to 1 Hz after a second. A move
# over a menu comes as an event, one elsewhere through the desktop's pointer
# poll, and either brings 20 Hz back at once; a click in the program's own
# window is seen at once too (inputAttemptWhenModal). What the slow poll still
# catches is the program losing the focus without the pointer moving, a
# second later at most.
kvl_mend(
  [=[
        startTimerHz (20);
        handleMousePosition (e.getScreenPosition());
]=]
  [=[
        restingTicks = 0;
        startTimerHz (20);
        handleMousePosition (e.getScreenPosition());
]=])
kvl_mend(
  [=[
        if (window.windowIsStillValid())
            handleMousePosition (source.getScreenPosition().roundToInt());
    }
]=]
  [=[
        if (window.windowIsStillValid())
        {
            const auto position = source.getScreenPosition().roundToInt();
            // Before the position is handled: that may delete this object.
            pollSlowerWhileResting (position);
            handleMousePosition (position);
        }
    }

    void pollSlowerWhileResting (Point<int> position)
    {
        const bool resting = position == lastPolledPos && ! isDown
                              && ! ModifierKeys::currentModifiers.isAnyMouseButtonDown()
                              && window.parent == nullptr && window.activeSubMenu == nullptr && ! window.canScroll();
        lastPolledPos = position;
        restingTicks = resting ? restingTicks + 1 : 0;

        if (restingTicks == 20)
            startTimer (1000);
        else if (restingTicks == 0 && getTimerInterval() != 50)
            startTimerHz (20);
    }
]=])
kvl_mend(
  [=[
    Point<int> lastMousePos;
    double scrollAcceleration = 0;
]=]
  [=[
    Point<int> lastMousePos, lastPolledPos;
    int restingTicks = 0;
    double scrollAcceleration = 0;
]=])
kvl_mend_end()

if(WIN32)
  kvl_mend_begin(juce_gui_basics/misc/juce_DropShadower.cpp)
  # Every two seconds is enough to notice a move to another virtual desktop:
  # the shadow only hides or shows with it.
  kvl_mend(
    [=[
                startTimerHz (5);
                return ! isWindowOnCurrentVirtualDesktop (component->getWindowHandle());
]=]
    [=[
                startTimer (2000);
                return ! isWindowOnCurrentVirtualDesktop (component->getWindowHandle());
]=])
  kvl_mend_end()
endif()
