// The one question the console asks before it writes: read from the terminal
// off the message thread, so that Ctrl+C and the devices' own events are
// still heard while it stands.
#pragma once

#include <functional>

namespace question
{
/** True when the answer is y or yes; false for any other answer, for the end
    of input, or when giveUp() holds first (checked at each wake-up). */
bool askYesNo (const std::function<bool()>& giveUp);
}
