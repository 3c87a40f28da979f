// An X server for the editor tests: the one $DISPLAY names when it answers,
// otherwise a private Xvfb started once per process and stopped at exit.
#pragma once

namespace zortest {

// True when an X server is reachable through $DISPLAY (set by this call if
// it had to start one).
bool ensureX();

}  // namespace zortest
