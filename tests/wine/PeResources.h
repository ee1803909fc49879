// The resources of a Windows program read straight from its PE file: the
// resource directory (type, then name or id, then language) walked to each
// resource's bytes. The Wine tests read the manifest, the version resource
// and the icons back with it; it only reads files, so it works for either
// bitness on any machine.
#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kvltest
{
class PeResources
{
public:
    /** Reads file; error() says why when it is not a PE file with resources. */
    explicit PeResources (const juce::File& file);

    const std::string& error() const noexcept   { return problem; }

    /** The bytes of the resource of that type and numeric id (its first language). */
    std::optional<juce::MemoryBlock> find (int type, int id) const;

    /** The numeric ids of every resource of that type. */
    std::vector<int> ids (int type) const;

private:
    std::map<std::pair<int, int>, juce::MemoryBlock> resources;
    std::string problem;
};

/** The resource types read here (winuser.h's RT_ values). */
namespace resourceType
{
constexpr int icon = 3, version = 16, groupIcon = 14, manifest = 24;
}

/** What a VERSIONINFO resource says: the fixed file and product versions
    (major, minor, patch, build) and the strings of its string tables. */
struct VersionInfo
{
    std::vector<int> fileVersion, productVersion;
    std::map<std::string, std::string> strings;
};

/** Parses a VERSIONINFO resource; nothing when it is malformed. */
std::optional<VersionInfo> parseVersionInfo (const juce::MemoryBlock& resource);

/** One image of an RT_GROUP_ICON: its size in pixels (256 for the 0 of the
    format), bits per pixel, byte count and the id of its RT_ICON. */
struct GroupIconEntry
{
    int size, bitsPerPixel, bytes, iconId;
};

std::optional<std::vector<GroupIconEntry>> parseGroupIcon (const juce::MemoryBlock& resource);
}
