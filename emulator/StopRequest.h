// How kvl330-virtual learns that it should unplug and end: SIGINT and SIGTERM
// on Linux, Ctrl+C, Ctrl+Break and closing the console on Windows.
#pragma once

/** Call once before any thread starts. */
void catchStopRequests();
/** Waits up to the given time; true once a stop was requested. */
bool waitForStopRequest (int milliseconds);
/** Call when the device is unplugged and saved, just before the program ends. */
void stopRequestHandled();
