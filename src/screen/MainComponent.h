// The one content component of the main window: a view of the update
// engine. It owns every widget and one engine, turns the user's commands into
// the engine's, and draws each screen from the engine's state. Construction,
// layout, painting and the close request are here; the screens' contents,
// the user commands and what a screen reader finds have files of their own.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "look/AlineButton.h"
#include "look/LangLookAndFeel.h"
#include "look/ProgressLookAndFeel.h"
#include "platform/TransferKeepAlive.h"
#include "platform/WriterLock.h"
#include "screen/AccessibleStandIn.h"
#include "screen/LanguageBox.h"
#include "screen/PercentProgressBar.h"
#include "screen/ProgressMirror.h"
#include "update/RunRecorder.h"
#include "update/UpdateEngine.h"

#include <atomic>
#include <memory>

class MainComponent : public juce::Component,
                      private UpdateEngine::Listener,
                      private juce::ComboBox::Listener,
                      private juce::Button::Listener
{
public:
    MainComponent();
    ~MainComponent() override;

    // Component
    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Lays out and shows the screen the engine's state calls for. */
    void refreshScreen();
    /** The close path: the engine stops, and the application is asked to quit. */
    void closeApplication();
    /** A close request from the user or the system (Alt+F4, the window
        manager's close, the end of the session): the close path runs unless
        it would cut a transfer that is making progress. True if it ran. */
    bool requestClose();
    bool closeWouldCutTransfer() const          { return engine.closeWouldCutTransfer(); }

    // The user's commands: the two buttons and the language box.
    void buttonClicked (juce::Button* button) override;
    void comboBoxChanged (juce::ComboBox* box) override;

    UpdateEngine& getEngine() noexcept                     { return engine; }
    const UpdateEngine& getEngine() const noexcept         { return engine; }
    bool isKeepingSystemAwake() const noexcept             { return keepAlive != nullptr; }
    bool wasQuitRequested() const noexcept                 { return engine.isClosed(); }

    LanguageBox* getLanguageBox() const noexcept           { return languageBox.get(); }
    juce::ProgressBar* getProgressBar() const noexcept     { return progressBar.get(); }
    AlineButton* getAdvanceButton() const noexcept         { return advanceButton.get(); }
    AlineButton* getExitButton() const noexcept            { return exitButton.get(); }
    const juce::GlyphArrangement& getMessageGlyphs() const { return messageGlyphs; }
    LangLookAndFeel& getLanguageLookAndFeel() noexcept     { return langLookAndFeel; }

    // What a screen reader finds for what paint draws, and what the screen
    // announced last (the framework speaks it where it has a bridge).
    const AccessibleStandIn& getMessageElement() const     { return messageElement; }
    const AccessibleStandIn& getWarningElement() const     { return warningElement; }
    const juce::String& getLastAnnouncement() const        { return lastAnnouncement; }
    int getAnnouncementCount() const noexcept              { return announcementCount; }

private:
    // UpdateEngine::Listener: each change the screen shows.
    void packageScanned (int status) override;
    void deviceAnswered() override;
    void statusChanged (int status) override;
    void keepSystemAwakeWhileWriting (int status);
    /** True once the error screen has been up long enough to be seen. */
    bool errorScreenSeen() const;

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    void describeScreen (const juce::String& spokenMessage, int status);
    void announce (const juce::String& text, juce::AccessibilityHandler::AnnouncementPriority urgency);

    // Taken on OK, before the device is asked, and kept to the end: another
    // updater of the user's then writes no KVL-330 while this one may. It
    // outlives the engine, whose worker is the writer.
    std::unique_ptr<WriterLock> writerLock;

    // Members in the order construction and teardown rely on: the engine
    // first, so that it outlives every widget that reads it.
    UpdateEngine engine;
    RunRecorder recorder { engine, "window" };
    juce::GlyphArrangement messageGlyphs;
    LangLookAndFeel langLookAndFeel;
    std::unique_ptr<LanguageBox> languageBox;
    std::unique_ptr<ProgressLookAndFeel> progressLookAndFeel;
    ProgressMirror progressMirror { engine.getProgress() };
    std::unique_ptr<PercentProgressBar> progressBar;
    std::unique_ptr<AlineButton> advanceButton;
    std::unique_ptr<AlineButton> exitButton;

    AccessibleStandIn messageElement { juce::AccessibilityRole::staticText };
    AccessibleStandIn warningElement { juce::AccessibilityRole::image };
    juce::String lastAnnouncement;
    int announcementCount = 0;

    std::unique_ptr<TransferKeepAlive> keepAlive;   // only while blocks are written

    bool claimWriting();

    // When the error screen came up; a button press sooner than this after it
    // is the second press of a double press that was meant for Start.
    static constexpr juce::uint32 errorScreenGuardMs = 500;
    bool errorScreenShown = false;
    juce::uint32 errorScreenShownMs = 0;

    // What the message of the last refresh was made from, so that a refresh
    // that would lay out and paint the same message again does neither.
    juce::String shownMessageKey;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
