// The one content component of the main window and the hub of the program:
// it owns every widget, the state of the update, the device link and the
// worker thread that performs the transfer. Its member functions live in the
// folder of their subsystem: construction, layout, painting and the close path
// here in screen/, the package scan, device queries and worker in update/, the
// device events in device/.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "device/HidCtrl.h"
#include "device/HidHandler.h"
#include "look/AlineButton.h"
#include "look/LangLookAndFeel.h"
#include "look/ProgressLookAndFeel.h"
#include "platform/TransferKeepAlive.h"
#include "screen/AccessibleStandIn.h"
#include "screen/LanguageBox.h"
#include "screen/PercentProgressBar.h"
#include "screen/ProgressMirror.h"
#include "update/UpdateRegion.h"
#include "update/UpdateStatus.h"

#include <atomic>
#include <cstdint>
#include <memory>

class MainComponent : public juce::Component,
                      public juce::AsyncUpdater,
                      public juce::Thread,
                      public HidHandler,
                      public juce::ComboBox::Listener,
                      public juce::Button::Listener
{
public:
    static constexpr int reportSize = KVL330HID_REPORT_SIZE;

    MainComponent();
    ~MainComponent() override;

    // Component
    void paint (juce::Graphics& g) override;
    void resized() override;

    // AsyncUpdater
    void handleAsyncUpdate() override;

    // Screen states and user commands
    void refreshScreen();
    void closeApplication();
    /** A close request from the user or the system (Alt+F4, the window
        manager's close, the end of the session): the close path runs unless
        it would cut a transfer that is making progress. True if it ran. */
    bool requestClose();
    /** Whether closing now would cut a transfer that made progress within
        the stall limit; a stalled one may still be left. */
    bool closeWouldCutTransfer() const;
    void buttonClicked (juce::Button* button) override;
    void comboBoxChanged (juce::ComboBox* box) override;

    // Update engine
    void run() override;
    void scanUpdateFiles();
    bool sendAndWait();
    bool queryDeviceState();
    bool queryDeviceInfo();
    bool computeTotalBytes();

    // Device events
    void handleDeviceRemoved() override;
    void handleDeviceArrived() override;
    void handleInputReport (int value) override;

    // Seams for the tools and the tests. The program scans the folder that
    // holds its executable; a test points the scan at its own folder.
    void setPackageFolder (const juce::File& folder)   { packageFolder = folder; }
    /** How long the worker waits for each reply, and sleeps between two polls
        of a block's status. Tests that sweep many missing replies and the
        fuzzer shorten them; the program keeps the device's 10 s and 100 ms. */
    void setReplyTimeoutMs (int milliseconds)          { replyTimeoutMs = milliseconds; }
    void setPollWaitMs (int milliseconds)              { pollWaitMs = milliseconds; }
    /** How long a transfer may make no progress before a close request may
        end it; 30 s in the program. */
    void setStallLimitMs (int milliseconds)            { stallLimitMs = milliseconds; }
    bool isKeepingSystemAwake() const noexcept         { return keepAlive != nullptr; }
    const juce::File& getPackageFolder() const         { return packageFolder; }
    bool wasQuitRequested() const noexcept             { return quitRequested.load(); }

    LanguageBox* getLanguageBox() const noexcept           { return languageBox.get(); }
    juce::ProgressBar* getProgressBar() const noexcept     { return progressBar.get(); }
    AlineButton* getAdvanceButton() const noexcept         { return advanceButton.get(); }
    AlineButton* getExitButton() const noexcept            { return exitButton.get(); }
    HidCtrl* getHidCtrl() const noexcept                   { return hidCtrl.get(); }
    const juce::GlyphArrangement& getMessageGlyphs() const { return messageGlyphs; }

    // What a screen reader finds for what paint draws, and what the screen
    // announced last (the framework speaks it where it has a bridge).
    const AccessibleStandIn& getMessageElement() const     { return messageElement; }
    const AccessibleStandIn& getWarningElement() const     { return warningElement; }
    const juce::String& getLastAnnouncement() const        { return lastAnnouncement; }
    int getAnnouncementCount() const noexcept              { return announcementCount; }

    // Members in the order the program relies on for construction and teardown.
    juce::GlyphArrangement messageGlyphs;
    LangLookAndFeel langLookAndFeel;
    std::unique_ptr<LanguageBox> languageBox;
    std::unique_ptr<ProgressLookAndFeel> progressLookAndFeel;
    std::atomic<double> progress { 0.0 };   // written by the worker, read by anyone
    ProgressMirror progressMirror { progress };
    std::unique_ptr<PercentProgressBar> progressBar;
    std::unique_ptr<AlineButton> advanceButton;
    std::unique_ptr<AlineButton> exitButton;
    juce::CriticalSection stateLock;
    juce::WaitableEvent replyEvent;   // auto-reset, created not signalled
    RegionTable regions;
    juce::int64 totalBytes = 0;
    StatusWord updateStatus;
    int packageFlags = 0;
    std::uint32_t fileDateCode = 0;
    std::uint32_t deviceDateCode = 0;
    juce::String fileVersion;
    juce::String deviceVersion;
    std::uint32_t blockChecksum = 0;
    std::unique_ptr<HidCtrl> hidCtrl;
    std::uint8_t outputReport[reportSize] {};
    // The reply the worker judges. Only the worker writes it: the message thread
    // leaves each report in arrivedReport, and the worker copies it over after
    // its wait, so a reply that arrives late or twice never changes the bytes
    // under a check that is reading them.
    std::uint8_t inputReport[reportSize] {};
    juce::CriticalSection replyLock;
    std::uint8_t arrivedReport[reportSize] {};

    // Where the worker stands in the transfer. Kept per component (zero when
    // built) so that every component, and every test, starts from region 0.
    int currentRegion = 0;
    juce::int64 regionBytesSent = 0;
    int regionBlockOffset = 0;

    /** The transfer moved on (Start, or a chunk went out): a close request
        waits for at least the stall limit from here. */
    void markProgress() noexcept   { lastProgressMs = juce::Time::getMillisecondCounter(); }

private:
    void stopWorker();
    void keepSystemAwakeWhileWriting (int status);

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    void describeScreen (const juce::String& spokenMessage, int status);
    void announce (const juce::String& text, juce::AccessibilityHandler::AnnouncementPriority urgency);

    AccessibleStandIn messageElement { juce::AccessibilityRole::staticText };
    AccessibleStandIn warningElement { juce::AccessibilityRole::image };
    juce::String lastAnnouncement;
    int announcementCount = 0;

    juce::File packageFolder;
    std::atomic<bool> quitRequested { false };
    std::atomic<int> replyTimeoutMs { 10000 };
    std::atomic<int> pollWaitMs { 100 };
    std::atomic<int> stallLimitMs { 30000 };
    std::atomic<juce::uint32> lastProgressMs { 0 };
    std::unique_ptr<TransferKeepAlive> keepAlive;   // only while blocks are written

    // What the message of the last refresh was made from, so that a refresh
    // that would lay out and paint the same message again does neither.
    juce::String shownMessageKey;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
