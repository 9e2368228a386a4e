#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace snipwell {

// The texts in which every host shows a run's progress, so the window and the terminal agree.

// Seconds (truncated) as "%02d:%02d:%02d" of hours, minutes and seconds; hours may take more
// digits.
std::string FormatHms(double seconds);
// A percentage as "%5.2lf%%", limited to at most 100.
std::string FormatPercent(double percent);
// A speed as " %5.2fx" (the text begins with a blank).
std::string FormatSpeed(double speed);
// Time left for a share done after some seconds: (100 - percent) x seconds / percent.
// Only meaningful for percent > 0.
double EstimateSecondsLeft(double percent, double elapsedSeconds);

// The log's numbering: "%03d " of the line's number (three digits, then a blank).
std::string FormatLogNumber(std::uint32_t number);
// The log's time stamp: "%02d:%02d:%02d" of the local hour, minute and second of t; a part
// that cannot be determined shows as -1.
std::string FormatLogTime(std::time_t t);

}  // namespace snipwell
