#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <span>

class QWidget;

namespace snipwell {

class ProfileStore;

// Show commands of a placement record.
inline constexpr std::uint32_t kShowHide = 0;
inline constexpr std::uint32_t kShowNormal = 1;
inline constexpr std::uint32_t kShowMinimized = 2;
inline constexpr std::uint32_t kShowMaximized = 3;
// Placement flag: a minimised window goes back to the maximised state when restored.
inline constexpr std::uint32_t kRestoreToMaximized = 2;

// A window's placement as it is stored: 44 bytes, every field 32-bit little-endian, in this
// order. The normal rectangle is in screen coordinates, right and bottom exclusive.
struct WindowPlacement {
    static constexpr std::size_t kBytes = 44;

    std::uint32_t length = 0;
    std::uint32_t flags = 0;
    std::uint32_t showCmd = 0;
    std::int32_t minX = 0, minY = 0;
    std::int32_t maxX = 0, maxY = 0;
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;

    std::array<std::uint8_t, kBytes> ToBytes() const;
    // Nothing unless exactly 44 bytes are given.
    static std::optional<WindowPlacement> FromBytes(std::span<const std::uint8_t> bytes);

    bool operator==(const WindowPlacement&) const = default;
};

// The show command a restored placement gets under the profile's show override:
// 1 as saved; 2 normal; 3 maximised; 4 minimised; any other value as saved, except that a
// saved minimised state becomes flags + 1 (normal, or maximised for kRestoreToMaximized).
std::uint32_t AdjustShowCommand(std::uint32_t savedShowCmd, std::uint32_t flags, int showOverride);

// Centres the normal rectangle on a screen of the given size, keeping its size; every
// division truncates toward zero.
void CentrePlacement(WindowPlacement& placement, int screenWidth, int screenHeight);

// The window's placement as Qt holds it: the normal geometry (the window's area without the
// frame the window system adds), minimised / maximised state and whether a minimised window
// was maximised before. False when the widget is not a top-level window.
bool ReadWindowPlacement(const QWidget* window, WindowPlacement& placement);
// Gives the window that placement. A normal rectangle with no area leaves the geometry as it
// is; show commands other than minimised and maximised restore the normal state. Visibility
// is not changed: a hidden window takes the state when it is shown.
bool ApplyWindowPlacement(QWidget* window, const WindowPlacement& placement);

// Saves a window's placement in the profile when the window goes away and puts it back when
// the window is initialised again (section "Position", one binary entry per window, the
// section's default value holding the show override).
class WindowPlacementStore {
public:
    // profile: where the values live; nullptr means the program's profile (AppProfile()).
    explicit WindowPlacementStore(ProfileStore* profile = nullptr);

    bool SavePlacement(const QWidget* window, const QString& entry,
                       const QString& section = DefaultSection());
    // True when a saved placement was applied.
    bool RestorePlacement(QWidget* window, const QString& entry,
                          const QString& section = DefaultSection());
    void ApplyDefaultPlacement(QWidget* window);

    int ShowOverride() const { return m_nShowOverride; }
    const WindowPlacement& CurrentPlacement() const { return m_current; }
    const WindowPlacement& DefaultPlacement() const { return m_default; }

    static QString DefaultSection() { return QStringLiteral("Position"); }

private:
    ProfileStore& Profile() const;

    int m_nShowOverride = 0;
    WindowPlacement m_current;
    WindowPlacement m_default;
    bool m_bFirstRestore = true;
    ProfileStore* m_pProfile = nullptr;
};

}  // namespace snipwell
