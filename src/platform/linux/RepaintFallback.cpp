#include "RepaintFallback.h"

// X11 repaints need no help.
RepaintFallback::RepaintFallback() = default;
RepaintFallback::~RepaintFallback() = default;
void RepaintFallback::timerCallback() {}
