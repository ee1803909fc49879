// Update-engine test harness: a real MainComponent on the JUCE message
// thread, the real device library and an in-process virtual KVL-330, each
// process with its own private runtime folder. Used by tests/engine and bench.
#pragma once

#include "console/MessageLoop.h"
#include "screen/MainComponent.h"
#include "ImageMaker.h"
#include "update/PackageFiles.h"
#include "status/UpdateStatus.h"

#include <VirtualDevice.h>

#include <cstdlib>
#include <functional>
#include <memory>
#ifndef _WIN32
 #include <sys/stat.h>
#endif

namespace engine_harness
{
/** Points the device library and the virtual device at a fresh 0700 folder,
    once per process; the folder goes when the process ends. On Windows the
    devices' pipes are the user's own already. */
inline void usePrivateRuntimeFolder()
{
#ifndef _WIN32
    struct RuntimeFolder
    {
        RuntimeFolder()
        {
            folder.createDirectory();
            ::chmod (folder.getFullPathName().toRawUTF8(), 0700);
            ::setenv ("XDG_RUNTIME_DIR", folder.getFullPathName().toRawUTF8(), 1);
        }
        ~RuntimeFolder()   { folder.deleteRecursively(); }
        juce::File folder = juce::File::createTempFile ("kvl-engine-runtime");
    };

    static const RuntimeFolder runtimeFolder;
    juce::ignoreUnused (runtimeFolder);
#endif
}

/** Runs the message loop until done() holds. */
inline bool pumpUntil (const std::function<bool()>& done, int timeoutMs, int wakeUpMs = 2)
{
    return messageLoop::runUntil (done, timeoutMs, wakeUpMs);
}

/** One update from package folder to virtual device. */
class UpdateRun
{
public:
    explicit UpdateRun (VirtualDeviceOptions options = {}, bool plugIn = true)
    {
        usePrivateRuntimeFolder();
        packageFolder = juce::File::createTempFile ("kvl-engine-package");
        packageFolder.createDirectory();

        device = std::make_unique<VirtualDevice> (options);
        if (plugIn)
            pluggedIn = device->plugIn();

        component = std::make_unique<MainComponent>();
        component->getEngine().setPackageFolder (packageFolder);

        if (plugIn)
            pumpUntil ([this] { return component->getEngine().isDeviceConnected(); }, 5000);
    }

    ~UpdateRun()
    {
        component.reset();
        device.reset();
        packageFolder.deleteRecursively();
    }

    UpdateEngine& engine()      { return component->getEngine(); }
    int status() const          { return component->getEngine().getStatus(); }
    bool connected() const      { return component->getEngine().isDeviceConnected(); }

    juce::File file (const juce::String& name) const { return packageFolder.getChildFile (name); }

    std::vector<std::uint8_t> addMainImage (const juce::String& version, std::uint32_t dateCode,
                                            const juce::String& name = "KVL330v105.bin")
    {
        auto image = package::makeMainImage (version, dateCode, 42);
        package::writeImage (file (name), image);
        return image;
    }

    std::vector<std::uint8_t> addDspImage (int index)
    {
        auto image = package::makeDspImage (index, 7);
        package::writeImage (file (package::dspImages[index].fileName), image);
        return image;
    }

    void pressAdvance()         { component->buttonClicked (component->getAdvanceButton()); }

    /** Presses OK and waits until the first queries are over (status leaves 0). */
    int pressOkAndWait (int timeoutMs = 30000)
    {
        pressAdvance();
        pumpUntil ([this] { return status() != statusIdle; }, timeoutMs);
        return status();
    }

    /** Waits until the worker has ended, pumping the message loop meanwhile. */
    bool waitForWorker (int timeoutMs = 300000, const std::function<void()>& eachTurn = {})
    {
        const bool ended = pumpUntil ([&]
        {
            if (eachTurn)
                eachTurn();
            return ! component->getEngine().isWorking();
        }, timeoutMs, pumpWakeUpMs);

        // The finish report expects no reply, so the worker may end before the
        // device has read it.
        if (ended && status() == statusDone)
            pumpUntil ([this]
            {
                const auto received = device->receivedReports();
                return ! received.empty() && received.back()[1] == 6;
            }, 5000);

        return ended;
    }

    /** OK, then Start, then wait for the worker to finish; the final status. */
    int runUpdate (const std::function<void()>& eachTurn = {})
    {
        if (pressOkAndWait() != statusReady)
        {
            waitForWorker();
            return status();
        }

        pressAdvance();
        waitForWorker (300000, eachTurn);
        return status();
    }

    std::vector<VirtualDevice::Report> reports() const { return device->receivedReports(); }

    // How often waitForWorker looks at the worker without a message; the
    // benchmark sets it long, so that its own wake-ups stay out of the figures.
    int pumpWakeUpMs = 2;

    juce::File packageFolder;
    std::unique_ptr<VirtualDevice> device;
    std::unique_ptr<MainComponent> component;
    bool pluggedIn = false;
};
}
