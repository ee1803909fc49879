// Entry point: confines the DLL search, then hands JUCE the factory of the
// application object (what START_JUCE_APPLICATION writes, with that first).
#include "Application.h"
#include "platform/DllSearch.h"

JUCE_CREATE_APPLICATION_DEFINE (Application)

extern "C" JUCE_MAIN_FUNCTION
{
    confineDllSearchToSystem32();
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (JUCE_MAIN_FUNCTION_ARGS);
}
