// The language selector by keyboard, in-process: arrows step, Home and End
// jump, a typed letter selects the next language whose name starts with it.
// (The real window's Tab, focus outline and title changes are a gui test.)
#include "look_render.h"

#include "lang/Catalogue.h"
#include "screen/LanguageBox.h"

namespace
{
struct KeyCase
{
    juce::KeyPress key;
    int selectedId;    // after the key, starting from what the row before left
};

juce::KeyPress typed (char c)                 { return juce::KeyPress (c, juce::ModifierKeys(), (juce::juce_wchar) c); }
juce::KeyPress plainKey (int code)            { return juce::KeyPress (code); }
}

TEST (LanguageBoxKeys, StepJumpAndTypeAhead)
{
    LanguageBox box ("langs");
    for (int language = 0; language < numLanguages; ++language)
        box.addItem (languageNameTable[language], language + 1);
    box.setSelectedId (1, juce::dontSendNotification);

    EXPECT_TRUE (box.getWantsKeyboardFocus());

    const KeyCase keys[] = {
        { plainKey (juce::KeyPress::downKey), 2 },    // Français
        { plainKey (juce::KeyPress::downKey), 3 },    // Deutsch
        { plainKey (juce::KeyPress::upKey), 2 },
        { typed ('e'), 4 },                           // Español, the next name with E
        { typed ('E'), 1 },                           // on round to English
        { typed ('n'), 6 },                           // Nederlands
        { typed ('p'), 8 },                           // Português
        { typed ('x'), 8 },                           // no name: nothing changes
        { plainKey (juce::KeyPress::endKey), 12 },    // 日本語
        { plainKey (juce::KeyPress::downKey), 12 },   // already the last
        { plainKey (juce::KeyPress::homeKey), 1 },
        { plainKey (juce::KeyPress::upKey), 1 },      // already the first
    };

    for (const auto& k : keys)
    {
        box.keyPressed (k.key);
        EXPECT_EQ (box.getSelectedId(), k.selectedId) << k.key.getTextDescription();
    }
}

TEST (LanguageBoxKeys, SkipsGapsInTheIdsAndLeavesShortcutsAlone)
{
    // Only some languages installed: the ids keep their values.
    LanguageBox box ("langs");
    for (int language : { 0, 2, 11 })
        box.addItem (languageNameTable[language], language + 1);
    box.setSelectedId (1, juce::dontSendNotification);

    box.keyPressed (plainKey (juce::KeyPress::downKey));
    EXPECT_EQ (box.getSelectedId(), 3);
    box.keyPressed (typed ('e'));
    EXPECT_EQ (box.getSelectedId(), 1);

    // A letter with Ctrl or Alt is somebody else's shortcut.
    EXPECT_FALSE (box.keyPressed (juce::KeyPress ('d', juce::ModifierKeys::ctrlModifier, 'd')));
    EXPECT_FALSE (box.keyPressed (juce::KeyPress ('d', juce::ModifierKeys::altModifier, 'd')));
    EXPECT_EQ (box.getSelectedId(), 1);
}
