#include "ConsoleTexts.h"

#include "lang/StatusMessages.h"
#include "lang/TxtLoader.h"
#include "status/StatusText.h"

namespace consoleTexts
{
juce::String modelName()
{
    return TxtLoader::getInstance()->getText (txtModelName);
}

juce::String errorMessage (int status)
{
    return endMessage (status).replace ("\n", " ").trim() + " (Error ID: " + errorIdText (status) + ")";
}

juce::var object (std::initializer_list<std::pair<const char*, juce::var>> fields)
{
    auto* made = new juce::DynamicObject();
    for (const auto& [name, value] : fields)
        made->setProperty (name, value);
    return juce::var (made);
}
}
