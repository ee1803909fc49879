// Every test program starts JUCE's message manager on the main thread, so that
// tests can pump a real message loop (runDispatchLoopUntil) while they wait.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#ifndef _WIN32
 #include <X11/Xlib.h>

namespace
{
// JUCE installs its lenient X error handler only inside a JUCE application;
// without one, Xlib's default handler ends the process on the first error
// (for example a window-manager atom that a bare X server does not have).
int logXError (Display*, XErrorEvent* event)
{
    std::fprintf (stderr, "X error %d (request %d) ignored\n", event->error_code, event->request_code);
    return 0;
}
}
#endif

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
#ifndef _WIN32
    XSetErrorHandler (logXError);
 #ifdef KVL_BUILD_DIR
    // The updaters log every run: the tests' runs go to the build, not to the user's state folder.
    ::setenv ("XDG_STATE_HOME", KVL_BUILD_DIR "/test-state", 1);
 #endif
#endif
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
