#pragma once

// Waiting for the window thread to get somewhere, for GoogleTest tests of Qt code.
//
// QtTest's QTRY_ macros report a timeout to QtTest's own result log and return from the
// function: under GoogleTest nothing fails, and the test passes. These turn the event loop the
// same way (QTest::qWait) and fail the GoogleTest test when the time is up.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>

namespace snipwell::test {

// Turns the event loop until done() holds or timeoutMs has passed; what done() says last.
template <typename Done>
bool WaitFor(Done&& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) return done();
        QTest::qWait(10);
    }
    return true;
}

}  // namespace snipwell::test

#define WAIT_VERIFY_WITH_TIMEOUT(expr, timeoutMs)                                                  \
    ASSERT_TRUE(::snipwell::test::WaitFor([&] { return static_cast<bool>(expr); }, (timeoutMs))) \
        << "waited for " #expr
#define WAIT_VERIFY(expr) WAIT_VERIFY_WITH_TIMEOUT(expr, 5000)
#define WAIT_COMPARE_WITH_TIMEOUT(actual, expected, timeoutMs)                             \
    do {                                                                                   \
        ::snipwell::test::WaitFor([&] { return (actual) == (expected); }, (timeoutMs)); \
        ASSERT_EQ((actual), (expected));                                                   \
    } while (0)
#define WAIT_COMPARE(actual, expected) WAIT_COMPARE_WITH_TIMEOUT(actual, expected, 5000)
