// Before a command writes any KVL-330 (update, update --all, watch) it makes
// this process the user's one writer; a second updater refuses here, before
// it opens the device library, so it writes nothing. Commands that only ask
// (devices, check, history) never come here.
#pragma once

#include "CommandLine.h"
#include "ConsoleOutput.h"
#include "platform/WriterLock.h"

#include <memory>
#include <optional>

/** True for the commands that write devices. */
bool writesDevices (const CommandLine& line);

/** Takes the writer lock for line's command into lock. The exit code when
    the command must end here (another updater writes, or the lock cannot be
    tried), said on stderr and as the JSON result; nothing when it holds. */
std::optional<int> claimWriting (const CommandLine& line, ConsoleOutput& out, std::unique_ptr<WriterLock>& lock);
