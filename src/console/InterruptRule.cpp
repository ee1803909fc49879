#include "InterruptRule.h"

#include "status/UpdateStatus.h"

InterruptAnswer answerToInterrupt (int status, bool closeWouldCutTransfer)
{
    if (closeWouldCutTransfer)
        return InterruptAnswer::refuse;

    // The worker reached its end; the message saying so may still be on its way.
    if (status == statusDone || isError (status))
        return InterruptAnswer::letEnd;

    return InterruptAnswer::stop;
}
