#include "PostedMessagePump.h"

void PostedMessagePump::attach()
{
}
