// Entry point: hands JUCE the factory of the application object.
#include "Application.h"

START_JUCE_APPLICATION (Application)
