// The console program's three commands over the update engine: "devices"
// asks the KVL-330 what it runs, "check" does what the window's OK does and
// says what it found, "update" writes the update. Each returns the exit code.
#pragma once

#include "ConsoleOutput.h"
#include "CommandLine.h"
#include "update/RunRecorder.h"
#include "update/UpdateEngine.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// It runs the message loop until the engine tells it what it waits for.
class UpdateConsole : private UpdateEngine::Listener
{
public:
    UpdateConsole (const CommandLine& commandLine, ConsoleOutput& output);
    ~UpdateConsole() override;

    int devices();
    int check();
    int update();

    /** Ctrl+C, on the message thread: before writing it cancels; while the
        device is written it is refused as the window refuses a close, unless
        the transfer has stalled. */
    void interrupt();

private:
    // UpdateEngine::Listener
    void statusChanged (int status) override    { statusSeen = status; }
    void workerEnded() override                 { workerDone = true; }

    /** Runs the message loop until done() holds, with Ctrl+C heard meanwhile. */
    bool waitFor (const std::function<bool()>& done, int timeoutMs, int wakeUpMs = 1000);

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
    bool workerDone = false;
    int statusSeen = statusIdle;
    bool interruptRefusedOnce = false;
};
