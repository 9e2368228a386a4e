// The command line's stop handler: Ctrl+C is noted, and a call it interrupts carries on.

#include "platform/console.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace snipwell {
namespace {

#ifndef _WIN32
// A child blocked in a read when the first Ctrl+C arrives: the read goes on and returns the
// bytes that come later (an interrupted read used to fail, which failed the file being read).
TEST(StopHandlerTest, InterruptedReadCarriesOn) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeEnds[1]);
        InstallStopHandler("stopped at once", 130);
        char byte = 0;
        const ssize_t n = ::read(pipeEnds[0], &byte, 1);
        const bool noted = PendingStopRequest() == StopRequest::Interrupt;
        ::_exit(n == 1 && byte == 'x' && noted ? 0 : 1);
    }
    ::close(pipeEnds[0]);
    ::usleep(300 * 1000);  // the child is in its read by now
    ASSERT_EQ(::kill(child, SIGINT), 0);
    ::usleep(200 * 1000);
    // A child whose read failed is gone: the write must not end this process.
    ::signal(SIGPIPE, SIG_IGN);
    const ssize_t written = ::write(pipeEnds[1], "x", 1);
    ::signal(SIGPIPE, SIG_DFL);
    EXPECT_TRUE(written == 1 || errno == EPIPE);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(pipeEnds[1]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

}  // namespace
}  // namespace snipwell
