// Linux: an X11 session has no sleep or end-of-session request to hold off
// for a program; a session that ends sends signals (TerminationSignals).
#include "TransferKeepAlive.h"

TransferKeepAlive::TransferKeepAlive (void* nativeWindow, const juce::String&)
    : window (nativeWindow)
{
}

TransferKeepAlive::~TransferKeepAlive()
{
    juce::ignoreUnused (window);
}
