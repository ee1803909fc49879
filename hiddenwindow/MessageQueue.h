/* The message queue behind the hidden windows (HiddenWindow.h), for the
   message loop that serves it and for a library that reads on that loop's
   thread. Linux only: on Windows the system's message loop does all of it. */
#ifndef KVL_MESSAGEQUEUE_H
#define KVL_MESSAGEQUEUE_H

#include "HiddenWindow.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A file descriptor that is readable while posted messages wait or a watched
   descriptor (below) is readable, and the call that serves both; the program
   hooks them into its message loop. */
int messageQueueFd (void);
void messageQueueDispatch (void);

/* Lets a library do its input on the dispatching thread instead of a thread
   of its own: while fd is readable, each dispatch calls handler (fd, context)
   on that thread before it delivers the posted messages, so that whatever the
   handler posts goes out in the same turn. Returns 0 when no message loop
   serves the queue (see messageQueueSetServed) or fd cannot be watched. */
typedef void (*MessageQueueFdHandler) (int fd, void* context);
int messageQueueWatchFd (int fd, MessageQueueFdHandler handler, void* context);
/* After it returns, the handler is not running and will not run again for fd. */
void messageQueueUnwatchFd (int fd);

/* Called by the message loop that waits on messageQueueFd and dispatches
   whenever it is readable; only then are descriptors accepted for watching. */
void messageQueueSetServed (int served);
int messageQueueIsServed (void);

#ifdef __cplusplus
}
#endif

#endif
