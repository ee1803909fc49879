#include "TerminationSignals.h"

TerminationSignals::TerminationSignals (std::function<void()> callback)
    : onSignal (std::move (callback))
{
}

TerminationSignals::~TerminationSignals() = default;
