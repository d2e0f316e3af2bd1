#pragma once

#include <functional>

namespace rivano {

// The program from entry to the end of its message loop, which ends the
// process with 0; returns only when there is no display (1). Reads no
// command line and no settings.
int ProgramEntry();

// Checks that every picture compiled into the program is present and
// decodes; the start-up step that protects the process from a damaged build.
bool EmbeddedPicturesIntact();

// For the tests that drive a real process: called once the splash window is
// up and just before the message loop starts, and when PageRegex is released.
void SetStartupHookForTesting(std::function<void()> hook);
void SetReleaseObserverForTesting(void (*observer)());

}  // namespace rivano
