/*
 * Measures contrast from relative luminance and raises a disabled widget's text colour until it
 * stands out from its background. KeepDisabledTextReadable uses ContrastRatio to test colours that
 * Mix produces between the disabled and enabled text colours.
 */
#include "ui/framework/readable_text.h"

#include <QColor>
#include <QPalette>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace snipwell {
namespace {

// Linearises each sRGB channel, then weights red, green and blue by their share of perceived
// brightness. This gives 0 for black and 1 for white.
double Luminance(const QColor& colour) {
    const auto channel = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = colour.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) +
           0.0722 * channel(rgb.blueF());
}

QColor Mix(const QColor& from, const QColor& to, double share) {
    const QColor a = from.toRgb(), b = to.toRgb();
    const auto mix = [share](float x, float y) { return x + (y - x) * static_cast<float>(share); };
    return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()),
                            mix(a.blueF(), b.blueF()));
}

}  // namespace

// The lighter colour is divided by the darker, so the order of the arguments does not matter.
// Black on white gives (1 + 0.05) / (0 + 0.05) = 21; equal colours give 1.
double ContrastRatio(const QColor& a, const QColor& b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Tries 19 mixes in 5% steps, from 5% to 95% of the way toward the enabled colour, and keeps the
// first that reaches kMinTextContrast. If none does, the enabled colour itself is used.
void KeepDisabledTextReadable(QWidget* widget) {
    QPalette palette = widget->palette();
    const QColor background = palette.color(QPalette::Disabled, QPalette::Base);
    const QColor disabled = palette.color(QPalette::Disabled, QPalette::Text);
    const QColor enabled = palette.color(QPalette::Active, QPalette::Text);
    if (ContrastRatio(disabled, background) >= kMinTextContrast) return;
    // The least step toward the enabled colour that reads; the enabled colour itself at worst.
    QColor readable = enabled;
    for (int step = 1; step < 20; ++step) {
        const QColor candidate = Mix(disabled, enabled, step / 20.0);
        if (ContrastRatio(candidate, background) >= kMinTextContrast) {
            readable = candidate;
            break;
        }
    }
    palette.setColor(QPalette::Disabled, QPalette::Text, readable);
    widget->setPalette(palette);
}

}  // namespace snipwell
