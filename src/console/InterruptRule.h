// What Ctrl+C does while the console writes the device: judged by the status
// word alone, so that an interrupt handled after the update has ended, but
// before the message saying so arrived, stops nothing.
#pragma once

enum class InterruptAnswer
{
    refuse,    // blocks are being written and the device makes progress
    stop,      // a transfer that has stalled: the user may leave it
    letEnd     // the update has ended already: its own result stands
};

InterruptAnswer answerToInterrupt (int status, bool closeWouldCutTransfer);
