#pragma once

class QColor;
class QWidget;

namespace snipwell {

// The least contrast between text a user must read and its background.
inline constexpr double kMinTextContrast = 4.5;

// The contrast ratio of two colours by their relative luminance: 1 (the same) to 21 (black
// on white).
double ContrastRatio(const QColor& a, const QColor& b);

// A disabled control that still shows something to read (the options dialog's folder):
// its disabled text colour is moved toward its enabled one until it stands out at least
// kMinTextContrast from its disabled background. A palette that already does is kept.
void KeepDisabledTextReadable(QWidget* widget);

}  // namespace snipwell
