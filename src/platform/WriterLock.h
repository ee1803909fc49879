// The one writer of KVL-330s: a process that is about to write a unit takes
// this lock first and keeps it until it ends, so that two updaters (the
// window, update, update --all, watch) never write a device at once.
//
// Its scope is the user, not a device: the device library numbers devices per
// process and tells nothing that names a unit across processes (no serial, no
// path; a version and a date code are the same on many units), so a lock per
// device cannot be had. The devices a user's programs reach are the user's
// (on Linux the library's devices live in a folder private to the user), so
// a lock of the user's blocks only what could collide. Commands that only
// read never take it.
//
// The lock is the system's own and dies with its process (flock on Linux,
// LockFileEx on Windows), so a killed updater never leaves it stale. Its file
// lies in a folder of the user's own that no other user can enter or
// pre-create: Linux $XDG_RUNTIME_DIR/kvl330-updater, or the program's state
// folder without one; Windows the program's folder in %LOCALAPPDATA%. The
// holder writes who it is into the file, for the message of the one refused.
// JUCE-free; paths and texts are UTF-8.
#pragma once

#include <memory>
#include <string>

class WriterLock
{
public:
    /** Who holds the lock, as the holder wrote it down. */
    struct Holder
    {
        std::string program;    // e.g. "kvl330-update", or the window's program
        std::string command;    // e.g. "watch"; empty for the window
        long process = 0;       // its process id; 0 when unknown
    };

    /** Tries once, without waiting, to become the one writer; this process
        is described as program and command to whoever is refused. */
    WriterLock (const std::string& program, const std::string& command);
    /** Gives the lock up, if held. */
    ~WriterLock();

    WriterLock (const WriterLock&) = delete;
    WriterLock& operator= (const WriterLock&) = delete;

    /** True when this process is the one writer. */
    bool isHeld() const noexcept                  { return held; }
    /** True when another process holds it; holder() then says who, as far
        as it wrote that down. */
    bool isTakenByAnother() const noexcept        { return takenByAnother; }
    const Holder& holder() const noexcept         { return otherHolder; }
    /** Neither held nor taken: why the lock could not be tried (a folder that
        is not the user's own, a file that cannot be made). */
    const std::string& problem() const noexcept   { return why; }

    /** The record a holder writes, and what a reader makes of one: short
        printable texts only, whatever the file holds. */
    static std::string formatRecord (const Holder& who);
    static Holder parseRecord (const std::string& text);

    /** One line for people: "kvl330-update watch (process 1234)". */
    static std::string describe (const Holder& who);

private:
    struct Native;
    std::unique_ptr<Native> native;
    bool held = false;
    bool takenByAnother = false;
    Holder otherHolder;
    std::string why;
};
