// PLACEHOLDER (localisation): removed when the catalogue and TxtLoader land.
#include "lang/TxtLoader.h"
#include "look/FontResolvingLookAndFeel.h"
// Only the first element is given; the other eleven are default-constructed empty strings, as in
// the font table below.
const juce::String languageNameTable[numLanguages] = { "English" };
const juce::String windowsFontTable[numLanguages] = { "Verdana" };
const juce::String textTables[numTexts][numLanguages] = {};
// 0x0409 is the Windows identifier for US English; the remaining elements are zero.
const int languageIds[numLanguages] = { 0x0409 };
static TxtLoader* instance = nullptr;
TxtLoader::TxtLoader() {}
// Created on the first call with column 0 as both the sole installed language and the current one,
// so no system detection runs.
TxtLoader* TxtLoader::getInstance() { if (instance == nullptr) { instance = new TxtLoader(); instance->installed[0] = true; instance->currentLanguage = 0; } return instance; }
// Clearing the pointer lets a later getInstance build a new store instead of returning the deleted
// one.
void TxtLoader::deleteInstance() { delete instance; instance = nullptr; }
void TxtLoader::loadTable (TableKind) {}
void TxtLoader::setLanguage (int) {}
// Every id gives the same empty member string, so callers get a valid reference even for an id out
// of range.
const juce::String& TxtLoader::getText (int) const { return noText; }
const juce::String& TxtLoader::getLanguageName (int) const { return languageNameTable[0]; }
const juce::String& TxtLoader::getFontName (int) const { return noText; }
const juce::String& TxtLoader::getCurrentFontName() const { return noText; }
int TxtLoader::detectSystemLanguage() { return 0; }
bool TxtLoader::localeEnumCallback (const char*) { return false; }
juce::Typeface::Ptr FontResolvingLookAndFeel::getTypefaceForFont (const juce::Font& f) { return LookAndFeel_V2::getTypefaceForFont (f); }
