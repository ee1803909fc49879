#include "SystemFonts.h"

juce::Typeface::Ptr systemFonts::resolve (const juce::String&, int, bool, bool)
{
    return nullptr;
}
