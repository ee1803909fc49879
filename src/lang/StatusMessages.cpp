/*
 * Builds display sentences by fetching catalogue texts from the shared TxtLoader and, where they
 * take arguments, filling them in through formatText.
 */
#include "lang/StatusMessages.h"

#include "lang/FormatText.h"
#include "lang/TxtLoader.h"
#include "status/UpdateStatus.h"

namespace
{
const juce::String& text (TxtId id)
{
    return TxtLoader::getInstance()->getText (id);
}
}

juce::String versionLine (TxtId format, const juce::String& version)
{
    // The end index is exclusive: "1.23" gives "1" and "23", and the dot at index 1 is skipped.
    return formatText (text (format), version.substring (0, 1), version.substring (2, 4));
}

juce::String endMessage (int status)
{
    if (status == errNotConnected)
        return formatText (text (txtNotConnected), text (txtModelName));

    if (isFileError (status))
        return text (txtUpdateFileError);

    // 0xE06 to 0xE10 are no error the program sets; they get no text.
    if (status >= errDeviceInfo && status <= errProtocol)
        return text (txtErrorOccurred) + "\n" + text (txtUpdateFailed);

    return {};
}
