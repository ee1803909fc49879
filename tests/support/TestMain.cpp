// Every test program starts JUCE's message manager on the main thread, so that
// tests can pump a real message loop (runDispatchLoopUntil) while they wait.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <filesystem>
#include <string>

#ifndef _WIN32
 #include <X11/Xlib.h>
 #include <unistd.h>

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
    std::string stateFolder;
    ::testing::InitGoogleTest (&argc, argv);
#ifndef _WIN32
    XSetErrorHandler (logXError);
 #ifdef KVL_BUILD_DIR
    // The updaters log every run: the tests' runs go to the build, not to the
    // user's state folder, and each test process (with the programs it starts)
    // to one of its own, so that hundreds of tests at once do not queue on one
    // history file's lock. It stays when a test failed, for its log.
    stateFolder = std::string (KVL_BUILD_DIR "/test-state/") + std::to_string (::getpid());
    std::filesystem::create_directories (stateFolder);
    ::setenv ("XDG_STATE_HOME", stateFolder.c_str(), 1);
 #endif
#endif
    juce::ScopedJuceInitialiser_GUI juce;
    const int result = RUN_ALL_TESTS();
    if (result == 0 && ! stateFolder.empty())
    {
        std::error_code ignored;
        std::filesystem::remove_all (stateFolder, ignored);
    }
    return result;
}
