// Every test program starts JUCE's message manager on the main thread, so that
// tests can pump a real message loop (runDispatchLoopUntil) while they wait.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
