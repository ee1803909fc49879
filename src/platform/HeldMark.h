// A mark that a process holds while it does something that must not be cut
// short: a small file in a folder, locked for as long as the mark lives. The
// system lets go of the lock when the process ends in any way (a crash, a
// kill, a power loss), so another process can tell whether the work is still
// going on or was interrupted. Paths are UTF-8. JUCE-free.
#pragma once

#include <memory>
#include <string>

class HeldMark
{
public:
    /** Makes and locks the file at path; isHeld() says whether that worked. */
    explicit HeldMark (const std::string& path);
    /** Lets go of the mark and removes its file. */
    ~HeldMark();

    HeldMark (const HeldMark&) = delete;
    HeldMark& operator= (const HeldMark&) = delete;

    bool isHeld() const noexcept;

    /** True when a live mark (of any process, this one included) holds path. */
    static bool isHeldByAnyone (const std::string& path);

    /** Removes the file of a mark that nobody holds; false when it is held. */
    static bool removeAbandoned (const std::string& path);

private:
    struct Lock;
    std::string path;
    std::unique_ptr<Lock> lock;
};
