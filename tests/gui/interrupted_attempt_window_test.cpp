// The window as the run after an interrupted update: the real program under
// Xvfb, started where the history holds an attempt whose process died while
// writing (a start and a checkpoint, no end, no live writer). Its log must
// name the attempt with where it stood, and the history then holds its end.
// The lines are written out as the file holds them, as a killed updater of
// this version leaves them.
#include "XSession.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace kvltest;

TEST (InterruptedAttemptWindow, TheNextWindowWritesAnInterruptedAttemptIntoItsLog)
{
    XSession session;
    ASSERT_TRUE (session.ok()) << "no Xvfb/openbox session";

    PrivateFolder runtime, state;
    const auto folder = state.path.getChildFile ("kvl330-updater");
    ASSERT_TRUE (folder.createDirectory());
    const auto history = folder.getChildFile ("history.jsonl");
    ASSERT_TRUE (history.replaceWithText (
        "{\"event\": \"start\", \"id\": \"5e0d2c1b9a8f4e7d6c5b4a3928170615\", \"time\": \"2026-12-15T21:03:04.123Z\", "
        "\"deviceNumber\": 2, \"deviceVersion\": \"1.02\", \"deviceDateCode\": \"20240101\", \"updateVersion\": \"1.05\", "
        "\"package\": \"main image\", \"totalBytes\": 1966080}\n"
        "{\"event\": \"checkpoint\", \"id\": \"5e0d2c1b9a8f4e7d6c5b4a3928170615\", \"region\": 0, \"regionSize\": 589824, "
        "\"blockOffset\": 393216, \"bytesSent\": 400520, \"totalBytes\": 1966080, \"step\": 4, \"at\": \"2026-12-15T21:03:12.000Z\"}\n"));

    ::setenv ("XDG_STATE_HOME", state.path.getFullPathName().toRawUTF8(), 1);
    Updater app (session, runtime.path);
    ASSERT_NE (session.waitForWindowOf (app.process.getPid()), 0u);

    const auto log = folder.getChildFile ("updater.log");
    const juce::String noted = "device 2, version 1.02, date code 20240101 -> 1.05 (main image); it stood at region 0, "
                               "block offset 0x060000 of 0x090000, 400520 of 1966080 bytes sent";
    EXPECT_TRUE (waitFor ([&] { return log.loadFileAsString().contains (noted); }, 20000, 50)) << log.loadFileAsString();
    EXPECT_TRUE (log.loadFileAsString().contains ("front end: window"));

    // Its end is written: a later run finds nothing left to note.
    const auto lines = juce::StringArray::fromLines (history.loadFileAsString().trimEnd());
    ASSERT_EQ (lines.size(), 3);
    const auto ended = juce::JSON::parse (lines[2]);
    EXPECT_EQ (ended["id"].toString(), "5e0d2c1b9a8f4e7d6c5b4a3928170615");
    EXPECT_TRUE ((bool) ended["interrupted"]);
    EXPECT_EQ ((int) ended["status"], 4);
    EXPECT_EQ ((juce::int64) ended["durationMs"], 7877);

    app.process.kill (SIGTERM);
    EXPECT_TRUE (app.process.wait (20000).has_value());
}
