// A file of lines that several processes append to at once, and that must stay
// readable line by line whatever moment one of them dies at: each call writes
// its lines with one write under the file's lock, a last line left without its
// break (a write cut short by a power loss) is ended before anything follows
// it, and a rewrite goes through a temporary file renamed over the old one.
// Used for the update history. Paths are UTF-8. JUCE-free.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace sharedLineFile
{
/** Decides, from the file's whole content, whether an append must rewrite it
    instead: the new content (which then holds the appended lines too), or
    nothing to append as usual. */
using Replacement = std::function<std::optional<std::string> (const std::string& content)>;

/** Appends lines (each ending in '\n'); the file is made (private to the user)
    when missing. durable: on the disk before this returns. False when the
    file could not be written. */
bool append (const std::string& path, const std::string& lines, bool durable);

/** As append, but the file is read under the same lock first and replaced by
    what replacement makes of it, when it makes anything. */
bool appendOrReplace (const std::string& path, const std::string& lines, const Replacement& replacement, bool durable);

/** The file's bytes; empty when it is missing or cannot be read. */
std::string read (const std::string& path);
}
