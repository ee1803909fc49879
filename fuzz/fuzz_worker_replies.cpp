// Fuzzes the transfer worker's handling of device replies: a virtual KVL-330
// whose replies are taken from the input (its own answer, another reply code,
// an error number, silence, or 64 raw bytes) drives the real main component
// through a whole update of a short DSP block. Reply waits are cut to 20 ms
// and status polls to 1 ms here, so that each input runs in milliseconds.
// The update must end, on "complete" or an error ID, and "complete" with the
// device's own answers throughout means its memory holds the image.
#include "engine_harness.h"
#include "update/UpdateEngineTestAccess.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace
{
constexpr juce::int64 blockLength = 186;   // first, middle and last chunk

void require (bool condition, const char* what)
{
    if (! condition)
    {
        std::fprintf (stderr, "worker: %s\n", what);
        std::abort();
    }
}

std::vector<ScriptedReply> scriptFrom (const std::uint8_t* data, std::size_t size)
{
    std::vector<ScriptedReply> script;

    for (std::size_t i = 0; i + 1 < size && script.size() < 64;)
    {
        ScriptedReply reply;
        const auto mode = data[i] % 8;
        reply.value = data[i + 1];
        i += 2;

        switch (mode)
        {
            case 4: reply.mode = ScriptedReply::withCode; break;
            case 5: reply.mode = ScriptedReply::withError; reply.value = (std::uint8_t) (reply.value % 8); break;
            case 6: reply.mode = ScriptedReply::none; break;
            case 7:
                reply.mode = ScriptedReply::raw;
                for (auto& b : reply.bytes)
                    b = i < size ? data[i++] : 0;
                break;
            default: reply.mode = ScriptedReply::own; break;
        }

        script.push_back (reply);
    }

    return script;
}

bool isFinal (int status)
{
    return status == statusDone || isError (status);
}

struct Session
{
    Session()
    {
        XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
        engine_harness::usePrivateRuntimeFolder();
        folder.createDirectory();
        static const std::string path = folder.getFullPathName().toStdString();
        static const std::string statePath = stateHome.getFullPathName().toStdString();
        std::atexit ([] { std::filesystem::remove_all (path); std::filesystem::remove_all (statePath); });

        // Thousands of runs must not fill the user's own run log and history.
        ::setenv ("XDG_STATE_HOME", statePath.c_str(), 1);
        package::writeImage (folder.getChildFile (package::dspImages[2].fileName), package::makeDspImage (2, 7));
    }

    // Never destroyed: JUCE's own statics go first at exit, so a JUCE
    // shutdown from here would run after them.
    juce::ScopedJuceInitialiser_GUI juce;
    juce::File folder = juce::File::createTempFile ("kvl-fuzz-package");
    juce::File stateHome = juce::File::createTempFile ("kvl-fuzz-state");
};
}

// libFuzzer calls this once per input.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static Session& session = *new Session;
    using engine_harness::pumpUntil;

    VirtualDeviceOptions options;
    options.busyPolls = 1;
    options.script = scriptFrom (data, size);
    VirtualDevice device (options);
    require (device.plugIn(), "cannot plug in");

    auto component = std::make_unique<MainComponent>();
    component->getEngine().setPackageFolder (session.folder);
    component->getEngine().setReplyTimeoutMs (20);
    component->getEngine().setPollWaitMs (1);
    require (pumpUntil ([&] { return component->getEngine().isDeviceConnected(); }, 5000), "device not seen");

    component->buttonClicked (component->getAdvanceButton());
    require (pumpUntil ([&] { return component->getEngine().getStatus() != statusIdle; }, 5000), "queries never ended");

    if (component->getEngine().getStatus() == statusReady)
    {
        UpdateEngineTestAccess::regions (component->getEngine())[6].size = blockLength;
        UpdateEngineTestAccess::setTotalBytes (component->getEngine(), blockLength);
        component->buttonClicked (component->getAdvanceButton());
    }

    // At most 64 scripted replies, each waited for 20 ms at worst; the rest
    // are the device's own.
    require (pumpUntil ([&] { return ! component->getEngine().isWorking(); }, 10000), "the worker hangs");

    const int status = component->getEngine().getStatus();
    require (isFinal (status), "the worker ended on a step");

    if (status == statusDone && ! device.repliesForged())
    {
        const auto memory = device.memory (246);
        const auto& image = *component->getEngine().getRegions()[6].bytes;
        require (std::equal (image.begin(), image.begin() + blockLength, memory.begin()),
                 "complete, but the device holds other bytes");
    }

    component->closeApplication();
    require (! component->getEngine().isWorking(), "the close path left the worker running");

    return 0;
}
