// The built-in message catalogue: twenty texts, the languages' own names and
// fonts in twelve languages. Constant for the whole life of the process.
#pragma once

#include <juce_core/juce_core.h>

constexpr int numLanguages = 12;
constexpr int numTexts = 20;

enum TxtId : int
{
    txtBlank,
    txtFamilyName,
    txtModelName,
    txtProgramTitle,
    txtOk,
    txtStart,
    txtCancel,
    txtClose,
    txtLanguageTitle,
    txtSelectLanguage,
    txtUpdateFileError,
    txtNotConnected,
    txtUpdateDescription,
    txtCurrentVersion,
    txtUpdateVersion,
    txtUpdating,
    txtPleaseWait,
    txtUpdateComplete,
    txtErrorOccurred,
    txtUpdateFailed
};

extern const juce::String languageNameTable[numLanguages];
extern const juce::String windowsFontTable[numLanguages];
extern const juce::String textTables[numTexts][numLanguages];
extern const int languageIds[numLanguages];
