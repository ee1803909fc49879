// Paths in the log: kept whole inside the program's and the library's
// folders, cut to the file name elsewhere, and never with the user's name.
#include "PathPrivacy.h"

namespace
{
#if JUCE_WINDOWS
const juce::String homeName ("%USERPROFILE%");
constexpr bool namesIgnoreCase = true;
#else
const juce::String homeName ("~");
constexpr bool namesIgnoreCase = false;
#endif

bool isPathSeparator (juce::juce_wchar c)   { return c == '/' || c == '\\'; }

/** Where needle starts in text from index on, -1 if nowhere. */
int find (const juce::String& text, const juce::String& needle, int from)
{
    return namesIgnoreCase ? text.indexOfIgnoreCase (from, needle) : text.indexOf (from, needle);
}

/** Whether the name ending just before end is a whole path part. */
bool endsPart (const juce::String& text, int end)
{
    if (end >= text.length())
        return true;

    const auto c = text[end];
    return isPathSeparator (c) || c == '"' || c == '\'' || c == ' ' || c == ',' || c == ';' || c == ')';
}

/** text with every whole-part occurrence of name (checked by startsPart) replaced. */
template <typename StartsPart>
juce::String replaceParts (const juce::String& text, const juce::String& name, const juce::String& with, StartsPart startsPart)
{
    if (name.isEmpty())
        return text;

    juce::String result;
    int copied = 0;

    for (int at = find (text, name, 0); at >= 0; at = find (text, name, at + 1))
    {
        if (at < copied || ! startsPart (at) || ! endsPart (text, at + name.length()))
            continue;

        result << text.substring (copied, at) << with;
        copied = at + name.length();
    }

    return result + text.substring (copied);
}
}

PathPrivacy::PathPrivacy (juce::Array<juce::File> kept, juce::File homeFolder, juce::String user)
    : keptFolders (std::move (kept)), userName (std::move (user))
{
    // A home at the root of the disk would make every path look like one inside it.
    if (homeFolder != juce::File() && homeFolder.getParentDirectory() != homeFolder)
        homePath = homeFolder.getFullPathName();
}

juce::String PathPrivacy::describe (const juce::File& path) const
{
    if (path == juce::File())
        return "-";

    for (const auto& folder : keptFolders)
        if (folder != juce::File() && (path == folder || path.isAChildOf (folder)))
            return scrub (path.getFullPathName());

    return scrub (path.getFileName());
}

juce::String PathPrivacy::scrub (const juce::String& text) const
{
    auto result = text;

    if (homePath.isNotEmpty())
        result = replaceParts (result, homePath, homeName, [&result] (int at)
        {
            return at == 0 || ! (juce::CharacterFunctions::isLetterOrDigit (result[at - 1]) || isPathSeparator (result[at - 1]));
        });

    return replaceParts (result, userName, "<user>", [&result] (int at)
    {
        return at > 0 && isPathSeparator (result[at - 1]);
    });
}
