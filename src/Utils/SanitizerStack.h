// The sanitizer build runs under Wine, which moves a program's main thread
// from the stack it started on onto a Windows stack of its own. The address
// sanitizer still takes the first one for the thread's stack, so when an
// exception is thrown it cannot clear the stack poison of the frames the
// throw leaves: later calls that reuse those addresses are reported as
// overflows. Telling it the stack the thread really runs on mends that.
#pragma once

// Called first thing on a program's main thread; nothing outside the
// sanitizer build.
void AnnounceThreadStackToSanitizer();
