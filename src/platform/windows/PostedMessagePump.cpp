/*
 * Attaching does nothing on Windows: the body is empty and returns.
 */
#include "PostedMessagePump.h"

void postedMessagePump::attach()
{
}
