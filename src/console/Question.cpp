#include "Question.h"

#include "MessageLoop.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

namespace question
{
bool askYesNo (const std::function<bool()>& giveUp)
{
    // The reader may outlive the question (an answer never typed): it owns its answer.
    auto answer = std::make_shared<std::atomic<int>> (-1);
    std::thread reader ([answer]
    {
        char line[64] {};
        const bool got = std::fgets (line, sizeof line, stdin) != nullptr;
        const auto reply = juce::String (line).trim().toLowerCase();
        *answer = got && (reply == "y" || reply == "yes") ? 1 : 0;
    });
    reader.detach();

    // The reader posts no message: its answer is looked for at each wake-up.
    bool gaveUp = false;
    messageLoop::runUntil ([&] { return answer->load() >= 0 || (gaveUp = giveUp()); }, -1, 20);
    return ! gaveUp && answer->load() == 1;
}
}
