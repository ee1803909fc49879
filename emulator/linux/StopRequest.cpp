// Stop requests on Linux: SIGINT and SIGTERM, taken synchronously so that no
// signal handler runs; threads started later inherit the blocked mask.
#include "StopRequest.h"

#include <csignal>
#include <ctime>
#include <pthread.h>
#include <signal.h>

namespace
{
    sigset_t stopSignals;
}

void catchStopRequests()
{
    sigemptyset (&stopSignals);
    sigaddset (&stopSignals, SIGINT);
    sigaddset (&stopSignals, SIGTERM);
    pthread_sigmask (SIG_BLOCK, &stopSignals, nullptr);
}

bool waitForStopRequest (int milliseconds)
{
    const timespec tick { milliseconds / 1000, long (milliseconds % 1000) * 1000 * 1000 };
    return sigtimedwait (&stopSignals, nullptr, &tick) > 0;
}

void stopRequestHandled()
{
}
