#include "support/xvfb.h"

#include <X11/Xlib.h>
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace zortest {

namespace {

pid_t serverPid = 0;

// Xvfb's SIGTERM handler only sets a flag, which its main loop reads when its
// wait for clients returns; a signal that lands just before that wait leaves
// it asleep for good (a test run once hung here for minutes). So the signal is
// sent again until the server has gone, and after two seconds it is killed.
void stop(pid_t pid) {
    for (int i = 0; i < 20; ++i) {
        kill(pid, SIGTERM);
        for (int j = 0; j < 10; ++j) {
            if (waitpid(pid, nullptr, WNOHANG) == pid) return;
            usleep(10000);
        }
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

void stopServer() {
    if (serverPid > 0) {
        stop(serverPid);
        serverPid = 0;
    }
}

bool reachable() {
    if (!std::getenv("DISPLAY")) return false;
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    XCloseDisplay(d);
    return true;
}

// Starts an Xvfb on a free display number; pid and display (":N") on success.
bool launch(pid_t& pidOut, std::string& display) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        close(fds[0]);
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "2600x1400x24", "-nolisten", "tcp", "-noreset",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);

    // -noreset: without it the server restarts whenever its last client leaves,
    // and a test opening a connection at that moment is refused.
    // Xvfb writes the display number it chose once it accepts connections.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (poll(&p, 1, 15000) > 0) {
        char c;
        if (read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        stop(pid);
        return false;
    }
    pidOut = pid;
    display = ":" + number;
    return true;
}

bool startServer() {
    std::string display;
    if (!launch(serverPid, display)) return false;
    std::atexit(stopServer);
    setenv("DISPLAY", display.c_str(), 1);
    return reachable();
}

}  // namespace

bool ensureX() {
    static bool ok = reachable() || startServer();
    return ok;
}

bool privateX() {
    static bool ok = (unsetenv("DISPLAY"), ensureX());
    return ok;
}

bool XServer::start() {
    pid_t p = 0;
    if (!launch(p, display)) return false;
    pid = p;
    return true;
}

void XServer::kill() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = 0;
}

XServer::~XServer() { kill(); }

int openFds() {
    int n = 0;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return -1;
    while (dirent* e = readdir(dir))
        if (e->d_name[0] != '.') ++n;
    closedir(dir);
    return n - 1;  // the directory stream itself
}

}  // namespace zortest
