// Windows: JUCE's native window without title-bar buttons has neither a
// system menu nor a minimise or maximise box.
#include "WindowFrameHints.h"

void windowFrameHints::askForMoveOnlyFrame (void*)
{
}
