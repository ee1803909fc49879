// A real main component for the screen tests: sized 406 x 154 inside a parent
// that stands for the window (its name is the title), with its own private
// device runtime folder, and the language chosen by the test.
#pragma once

#include "look_render.h"
#include "update/UpdateEngineTestAccess.h"

#include "lang/TxtLoader.h"
#include "screen/MainComponent.h"

#include <cstdlib>
#ifndef _WIN32
 #include <sys/stat.h>
#endif

namespace screentest
{
/** A fresh runtime folder (mode 0700) for the device library of this process. */
inline void usePrivateRuntimeFolder()
{
#ifndef _WIN32
    static const juce::File folder = []
    {
        auto dir = juce::File::createTempFile ("kvl-screen");
        dir.createDirectory();
        ::chmod (dir.getFullPathName().toRawUTF8(), 0700);
        ::setenv ("XDG_RUNTIME_DIR", dir.getFullPathName().toRawUTF8(), 1);
        return dir;
    }();
    juce::ignoreUnused (folder);
#endif
}

struct Screen
{
    /** Builds the component in the given language, optionally offering all twelve in the box. */
    explicit Screen (int language = 0, bool offerAllLanguages = false)
    {
        usePrivateRuntimeFolder();

        auto* txt = TxtLoader::getInstance();
        if (offerAllLanguages)
            std::fill (std::begin (txt->installed), std::end (txt->installed), true);
        txt->setLanguage (language);

        component = std::make_unique<MainComponent>();
        window.setSize (406, 154);
        window.addAndMakeVisible (*component);
        component->setBounds (0, 0, 406, 154);
        looktest::pumpMessages (20);
    }

    /** Puts the window on the display, so that keyboard focus and timers work as in the program. */
    void putOnDesktop()
    {
        window.addToDesktop (0);
        window.setVisible (true);
        looktest::pumpMessages (100);
    }

    ~Screen()
    {
        window.removeChildComponent (component.get());
        component.reset();
    }

    /** Sets the state as the package scan and the worker would, then refreshes. */
    void show (int status, int packageFlags = 0, const juce::String& fileVersion = {},
               const juce::String& deviceVersion = {})
    {
        UpdateEngine::Facts facts;
        facts.status = status;
        facts.packageFlags = packageFlags;
        facts.fileVersion = fileVersion;
        facts.deviceVersion = deviceVersion;
        UpdateEngineTestAccess::setFacts (component->getEngine(), facts);
        component->refreshScreen();
    }

    /** The message as laid out, read back from the glyphs. */
    juce::String message() const
    {
        juce::String text;
        auto glyphs = component->getMessageGlyphs();

        for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
            text += juce::String::charToString (glyphs.getGlyph (i).getCharacter());

        return text;
    }

    juce::PositionedGlyph glyph (int index) const
    {
        auto glyphs = component->getMessageGlyphs();
        return glyphs.getGlyph (index);
    }
    int numGlyphs() const                                 { return component->getMessageGlyphs().getNumGlyphs(); }

    static const juce::String& text (TxtId id)            { return TxtLoader::getInstance()->getText (id); }

    juce::Component window;
    std::unique_ptr<MainComponent> component;
};
}
