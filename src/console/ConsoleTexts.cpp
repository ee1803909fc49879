/*
 * Builds the wording the commands share, partly from fixed phrases and partly from the catalogue
 * texts held by the TxtLoader singleton. endOnError puts these together: it composes the message
 * for a failed status, sends it out as a complaint and as the result event, and hands the exit
 * code back for the command to return.
 */
#include "ConsoleTexts.h"

#include "ExitCodes.h"

#include "lang/StatusMessages.h"
#include "lang/TxtLoader.h"
#include "status/StatusText.h"

namespace consoleTexts
{
juce::String modelName()
{
    return TxtLoader::getInstance()->getText (txtModelName);
}

const juce::String& text (TxtId id)
{
    return TxtLoader::getInstance()->getText (id);
}

juce::String errorMessage (int status)
{
    return endMessage (status).replace ("\n", " ").trim() + " (Error ID: " + errorIdText (status) + ")";
}

juce::String unitName (int deviceNumber)
{
    return "device " + juce::String (deviceNumber);
}

juce::String notATerminal()
{
    return "error: not asking, as the input is not a terminal; give --yes to write without asking";
}

juce::String cancelledNothingWritten()
{
    return "Cancelled; nothing was written.";
}

juce::String stallTime (int milliseconds)
{
    // Whole seconds, rounded up: 30000 gives 30 s, 30001 gives 31 s.
    return juce::String ((milliseconds + 999) / 1000) + " s";
}

juce::var object (std::initializer_list<std::pair<const char*, juce::var>> fields)
{
    auto* made = new juce::DynamicObject();
    for (const auto& [name, value] : fields)
        made->setProperty (name, value);
    return juce::var (made);
}

int endOnError (ConsoleOutput& out, int status, const juce::File& packageFolder)
{
    auto message = errorMessage (status);

    // A folder that is not there holds no update file; say which it is.
    if (status == errNoUpdateFile && ! packageFolder.isDirectory())
        message << "; no such folder: " << packageFolder.getFullPathName();

    out.complain ("error: " + message);
    // The exit_code field and the value returned both come from forStatus, so a script reads the
    // same code in either place.
    out.event ("result", object ({ { "ok", false }, { "status", status }, { "error_id", errorIdText (status) },
                                   { "message", message }, { "exit_code", exitCode::forStatus (status) } }));
    return exitCode::forStatus (status);
}
}
