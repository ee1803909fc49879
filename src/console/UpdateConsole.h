// The console program's three commands over the update engine: "devices"
// asks the KVL-330 what it runs, "check" does what the window's OK does and
// says what it found, "update" writes the update. Each returns the exit code.
#pragma once

#include "ConsoleOutput.h"
#include "CommandLine.h"
#include "update/RunRecorder.h"
#include "update/UpdateEngine.h"

#include <atomic>
#include <memory>
#include <optional>

// Its loops poll the engine between message-loop turns, so it needs no listener.
class UpdateConsole
{
public:
    UpdateConsole (const CommandLine& commandLine, ConsoleOutput& output);
    ~UpdateConsole();

    int devices();
    int check();
    int update();

    /** Ctrl+C, on the message thread: before writing it cancels; while the
        device is written it is refused as the window refuses a close, unless
        the transfer has stalled. */
    void interrupt();

private:
    /** OK: the scan and the device queries, and what they found. The exit
        code when they ended the run; nothing when the update is ready. */
    std::optional<int> scanAndQuery();
    void reportPackage();
    bool confirm();
    int finish (int status);
    int finishInterrupted (bool whileWriting);

    const CommandLine& options;
    ConsoleOutput& out;
    UpdateEngine engine;
    std::unique_ptr<RunRecorder> recorder;
    bool interrupted = false;
    bool interruptRefusedOnce = false;
};
