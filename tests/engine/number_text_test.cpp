// The engine's texts write numbers with a decimal point under every locale: the window's
// application object sets the user's locale for the C library, and a decimal comma there
// turned "0.05 secs" into "0,05 secs".
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "engine/progress_format.h"
#include "engine/text_format.h"
#include "test_support/scoped_locale.h"

namespace snipwell {
namespace {

TEST(NumberTextTest, DecimalPointWhateverTheLocale) {
    for (const char* name : {"C", test::kDecimalCommaLocale}) {
        SCOPED_TRACE(name);
        test::ScopedLocale locale(name);
        if (!locale.ok()) continue;
        char plain[16];
        std::snprintf(plain, sizeof plain, "%.2f", 0.05);
        EXPECT_EQ(std::string(plain), std::string(name) == "C" ? "0.05" : "0,05") << "the locale is not in force";

        EXPECT_EQ(Format("Time elapsed %.2f secs, speed %.2fx.", 0.05, 74.07),
                  "Time elapsed 0.05 secs, speed 74.07x.");
        EXPECT_EQ(FormatPercent(100.0), "100.00%");
        EXPECT_EQ(FormatPercent(7.5), " 7.50%");
        EXPECT_EQ(FormatSpeed(1234.5), " 1234.50x");
        EXPECT_EQ(FormatHms(3661.9), "01:01:01");
        // The engine's threads format their log lines too.
        std::string fromWorker;
        std::thread([&] { fromWorker = Format("Total time elapsed %.2f secs", 1.5); }).join();
        EXPECT_EQ(fromWorker, "Total time elapsed 1.50 secs");
    }
}

}  // namespace
}  // namespace snipwell
