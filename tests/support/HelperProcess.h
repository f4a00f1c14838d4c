#pragma once

// Helper services a test starts (a bus, a daemon, a server, a simulator) end with the test program, however
// it ends: a clean end stops them through their owners, and a kill (a time limit, a sanitizer's stop, a
// person's kill -9) takes them along through the kernel's parent-death signal. A helper left behind would
// hold a pid file, a port or a name, and the next run would fail on it.
//
// The signal follows the thread that started the child: start helpers from the main thread. A helper that
// forks itself into the background loses it; run such a daemon in the foreground.

#include <QProcess>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace HelperProcess {

// Makes `process`, when it is started, end with this program (by `signal`).
inline void endWithThisProgram(QProcess& process, int signal = SIGTERM) {
    const pid_t owner = ::getpid();
    process.setChildProcessModifier([owner, signal] {
        ::prctl(PR_SET_PDEATHSIG, signal);
        // The owner may have gone between the fork and the call above: then nothing would ever come.
        if (::getppid() != owner) {
            ::_exit(1);
        }
    });
}

} // namespace HelperProcess
