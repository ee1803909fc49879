// One request and its reply as the worker's steps see it.
#pragma once

class MainComponent;

enum class ExchangeResult
{
    noReply,    // nothing came back in time; the status now says so
    failed,     // the status has become an error (bad echo, device error 5, cancel)
    answered    // the caller judges the reply code
};

/** Sends outputReport and waits for the reply. A failed exchange is final:
    the step that called it must not move the status on. */
ExchangeResult exchange (MainComponent& component);
