// An X server for the editor tests: the one $DISPLAY names when it answers,
// otherwise a private Xvfb started once per process and stopped at exit.
#pragma once
#include <string>

namespace zortest {

// True when an X server is reachable through $DISPLAY (set by this call if
// it had to start one).
bool ensureX();

// A server of this test program's own, whatever DISPLAY said: pointer input,
// screenshots and pointing DISPLAY elsewhere then disturb no other program.
bool privateX();

// A server a test owns and may kill while a program is connected to it, as a
// display that goes away does. DISPLAY is left alone.
struct XServer {
    int pid = 0;
    std::string display;  // ":N" once started
    bool start();
    void kill();  // at once (SIGKILL), and waits for it
    ~XServer();
};

// Open file descriptors of this process: an X connection is one.
int openFds();

}  // namespace zortest
