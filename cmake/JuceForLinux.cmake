# JUCE for the Linux build. JUCE 7.0.5 flushes each window's repaints from a
# timer at the display's refresh rate that never stops, so a window with
# nothing to draw still wakes the program on every frame (under Xvfb, at
# 85 Hz, about 800 wake-ups a second across its threads). The modules are used from a copy in which that timer
# runs only while a repaint is waiting (or someone listens for the frames),
# and slows to one tick after the last paint to let the back buffer go as
# JUCE does after 3 s. Each edit stops the configure with a message if JUCE's
# text ever changes. Otherwise this does what JUCE's package file does, for the
# modules the program uses (as cmake/JuceForMingw32.cmake does for 32-bit
# Windows). Only juce_gui_basics is copied; the other modules are Debian's.
set(kvl_juce_package /usr/lib/x86_64-linux-gnu/cmake/JUCE-7.0.5)
set(kvl_juce_mended ${CMAKE_BINARY_DIR}/juce-modules)
set(kvl_peer_source juce_gui_basics/native/juce_linux_Windowing.cpp)
# The mended file is left out of the copy, so that a new configure does not
# touch it (and rebuild JUCE).
file(COPY /usr/share/juce/modules/juce_gui_basics DESTINATION ${kvl_juce_mended}
     PATTERN juce_linux_Windowing.cpp EXCLUDE)
file(READ /usr/share/juce/modules/${kvl_peer_source} text)
string(REPLACE "\r\n" "\n" text "${text}")

# Replaces JUCE's text OLD by NEW in text, or stops when OLD is not found
# exactly once.
function(kvl_mend old new)
  string(FIND "${text}" "${old}" first)
  string(FIND "${text}" "${old}" last REVERSE)
  if(first EQUAL -1 OR NOT first EQUAL last)
    message(FATAL_ERROR "${kvl_peer_source} has changed: check whether its repaint timer still needs mending")
  endif()
  string(REPLACE "${old}" "${new}" text "${text}")
  set(text "${text}" PARENT_SCOPE)
endfunction()

# A repaint wakes the timer.
kvl_mend(
  [=[
        if (repainter != nullptr)
            repainter->repaint (area.getIntersection (bounds.withZeroOrigin()));
    }
]=]
  [=[
        if (repainter != nullptr)
            repainter->repaint (area.getIntersection (bounds.withZeroOrigin()));

        updateVBlankTimer();
    }
]=])
# The peer asks its repainter whether it still has work.
kvl_mend(
  [=[
        void repaint (Rectangle<int> area)
        {
            regionsNeedingRepaint.add (area * peer.currentScaleFactor);
        }
]=]
  [=[
        void repaint (Rectangle<int> area)
        {
            regionsNeedingRepaint.add (area * peer.currentScaleFactor);
        }

        bool hasPendingRepaints() const noexcept  { return ! regionsNeedingRepaint.isEmpty(); }
        bool holdsImage() const noexcept          { return image.isValid(); }
]=])
# After each frame the timer rests when nothing is left; and it is started
# anew only when its interval differs (JUCE compared it with a frequency,
# which restarted it on every call).
kvl_mend(
  [=[
        if (repainter != nullptr)
            repainter->dispatchDeferredRepaints();
    }
]=]
  [=[
        if (repainter != nullptr)
            repainter->dispatchDeferredRepaints();

        if (! vBlankListeners.isEmpty() || repainter == nullptr || repainter->hasPendingRepaints())
            return;

        // One tick just past the repainter's 3 s lets its image go, then none.
        constexpr int imageReleaseTickMs = 3100;

        if (! repainter->holdsImage())
            vBlankManager.stopTimer();
        else if (vBlankManager.getTimerInterval() != imageReleaseTickMs)
            vBlankManager.startTimer (imageReleaseTickMs);
    }
]=])
kvl_mend(
  [=[
            if (vBlankManager.getTimerInterval() != frequencyToUse)
]=]
  [=[
            if (vBlankManager.getTimerInterval() != jmax (1, 1000 / frequencyToUse))
]=])

file(WRITE ${CMAKE_BINARY_DIR}/juce-mended.cpp "${text}")
# Only when it differs, so that a new configure does not rebuild JUCE.
file(COPY_FILE ${CMAKE_BINARY_DIR}/juce-mended.cpp ${kvl_juce_mended}/${kvl_peer_source} ONLY_IF_DIFFERENT)

if(NOT TARGET juce::juceaide)
  add_executable(juce::juceaide IMPORTED)
  set_target_properties(juce::juceaide PROPERTIES IMPORTED_LOCATION /usr/lib/x86_64-linux-gnu/juce/juceaide)
endif()
set(JUCE_MODULES_DIR /usr/share/juce/modules CACHE INTERNAL "The path to JUCE modules")
include(${kvl_juce_package}/JUCEModuleSupport.cmake)
include(${kvl_juce_package}/JUCEUtils.cmake)
foreach(module juce_core juce_events juce_data_structures juce_graphics juce_cryptography)
  juce_add_module(/usr/share/juce/modules/${module} ALIAS_NAMESPACE juce)
endforeach()
juce_add_module(${kvl_juce_mended}/juce_gui_basics ALIAS_NAMESPACE juce)
