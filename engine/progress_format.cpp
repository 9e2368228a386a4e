/*
 * Turns a run's elapsed time, share done, speed and log stamps into the fixed texts the hosts
 * show, each one built by Format from a printf pattern.
 */
#include "engine/progress_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/text_format.h"

namespace snipwell {

std::string FormatHms(double seconds) {
    // Truncation toward zero, kept inside the int range for absurd inputs.
    const double clamped = std::isfinite(seconds) ? std::clamp(seconds, -2147483647.0, 2147483647.0) : 0.0;
    const int s = static_cast<int>(clamped);
    // For example, 3725.9 seconds truncates to 3725, giving 1 hour, 2 minutes and 5 seconds, so
    // "01:02:05".
    return Format("%02d:%02d:%02d", s / 3600, s % 3600 / 60, s % 60);
}

std::string FormatPercent(double percent) {
    return Format("%5.2lf%%", std::min(percent, 100.0));
}

std::string FormatSpeed(double speed) {
    return Format(" %5.2fx", speed);
}

double EstimateSecondsLeft(double percent, double elapsedSeconds) {
    // For example, 25 percent done after 60 seconds gives 75 × 60 / 25 = 180 seconds left.
    return (100.0 - percent) * elapsedSeconds / percent;
}

std::string FormatLogNumber(std::uint32_t number) {
    return Format("%03u ", number);
}

std::string FormatLogTime(std::time_t t) {
    std::tm local{};
    int h = -1, m = -1, s = -1;
#ifdef _WIN32
    const bool known = localtime_s(&local, &t) == 0;
#else
    const bool known = localtime_r(&t, &local) != nullptr;
#endif
    // A failed conversion leaves all three parts at -1, so the stamp reads "-1:-1:-1".
    if (known) {
        h = local.tm_hour;
        m = local.tm_min;
        s = local.tm_sec;
    }
    return Format("%02d:%02d:%02d", h, m, s);
}

}  // namespace snipwell
