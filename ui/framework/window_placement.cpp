/*
 * Stores and restores the placement of top-level windows through the profile. WindowPlacement is a
 * fixed 44-byte little-endian record. ReadWindowPlacement fills it from a widget's Qt state,
 * ApplyWindowPlacement puts it back, and WindowPlacementStore joins these with the profile's
 * binary entries. The store keeps state across calls: the first RestorePlacement captures the
 * window's initial placement, centred on the primary screen, as the default and reads the show
 * override once. SavePlacement writes that override back beside the placement.
 */
#include "ui/framework/window_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "platform/profile_store_qt.h"

namespace snipwell {
namespace {

void PutU32(std::uint8_t* out, std::uint32_t value) {
    // Least significant byte first: 0x01020304 is written as 04 03 02 01, whatever the host's byte
    // order.
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t GetU32(const std::uint8_t* in) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(in[i]) << (8 * i);
    return value;
}

void PutI32(std::uint8_t* out, std::int32_t value) { PutU32(out, static_cast<std::uint32_t>(value)); }
// Signed fields pass through their two's-complement bit pattern, so -1 round-trips as FF FF FF FF.
std::int32_t GetI32(const std::uint8_t* in) { return static_cast<std::int32_t>(GetU32(in)); }

// Full screen counts as maximised, both for the stored state and for the choice of the normal
// geometry.
constexpr Qt::WindowStates kLargeStates = Qt::WindowMaximized | Qt::WindowFullScreen;

}  // namespace

std::array<std::uint8_t, WindowPlacement::kBytes> WindowPlacement::ToBytes() const {
    std::array<std::uint8_t, kBytes> bytes{};
    std::uint8_t* p = bytes.data();
    // The offsets follow the struct's field order in 4-byte steps, from 0 to 40.
    PutU32(p + 0, length);
    PutU32(p + 4, flags);
    PutU32(p + 8, showCmd);
    PutI32(p + 12, minX);
    PutI32(p + 16, minY);
    PutI32(p + 20, maxX);
    PutI32(p + 24, maxY);
    PutI32(p + 28, left);
    PutI32(p + 32, top);
    PutI32(p + 36, right);
    PutI32(p + 40, bottom);
    return bytes;
}

std::optional<WindowPlacement> WindowPlacement::FromBytes(std::span<const std::uint8_t> bytes) {
    // Only the buffer size is checked; the stored length field is taken as it is.
    if (bytes.size() != kBytes) return std::nullopt;
    const std::uint8_t* p = bytes.data();
    WindowPlacement placement;
    placement.length = GetU32(p + 0);
    placement.flags = GetU32(p + 4);
    placement.showCmd = GetU32(p + 8);
    placement.minX = GetI32(p + 12);
    placement.minY = GetI32(p + 16);
    placement.maxX = GetI32(p + 20);
    placement.maxY = GetI32(p + 24);
    placement.left = GetI32(p + 28);
    placement.top = GetI32(p + 32);
    placement.right = GetI32(p + 36);
    placement.bottom = GetI32(p + 40);
    return placement;
}

std::uint32_t AdjustShowCommand(std::uint32_t savedShowCmd, std::uint32_t flags,
                                int showOverride) {
    // Example under override 0: a saved minimised state with flags 2 comes back as 3 (maximised),
    // and with flags 0 as 1 (normal).
    switch (showOverride) {
        case 1:
            return savedShowCmd;
        case 2:
            return kShowNormal;
        case 3:
            return kShowMaximized;
        case 4:
            return kShowMinimized;
        default:
            // A window closed while minimised comes back in the state it was minimised from.
            return savedShowCmd == kShowMinimized ? flags + 1 : savedShowCmd;
    }
}

void CentrePlacement(WindowPlacement& placement, int screenWidth, int screenHeight) {
    // Width and height are formed in 64 bits. Example: width 300 on a 1920 screen gives 810..1110,
    // and an odd width of 301 gives 809..1110, so the width is kept.
    const std::int64_t w = std::int64_t{placement.right} - placement.left;
    const std::int64_t h = std::int64_t{placement.bottom} - placement.top;
    placement.left = static_cast<std::int32_t>((screenWidth - w) / 2);
    placement.right = static_cast<std::int32_t>((screenWidth + w) / 2);
    placement.top = static_cast<std::int32_t>((screenHeight - h) / 2);
    placement.bottom = static_cast<std::int32_t>((screenHeight + h) / 2);
}

bool ReadWindowPlacement(const QWidget* window, WindowPlacement& placement) {
    if (window == nullptr || !window->isWindow()) return false;
    const Qt::WindowStates state = window->windowState();
    QRect normal = window->geometry();
    if (state & kLargeStates) {
        const QRect remembered = window->normalGeometry();
        // normalGeometry is the rectangle a maximised or full-screen window returns to. When it is
        // invalid, the current geometry stays.
        if (remembered.isValid()) normal = remembered;
    }
    placement = WindowPlacement{};
    placement.length = WindowPlacement::kBytes;
    if (state & Qt::WindowMinimized) {
        placement.showCmd = kShowMinimized;
        // A window minimised from the maximised state has both state bits, which becomes the
        // restore-to-maximised flag.
        if (state & kLargeStates) placement.flags = kRestoreToMaximized;
    } else if (state & kLargeStates) {
        placement.showCmd = kShowMaximized;
    } else {
        placement.showCmd = kShowNormal;
    }
    // Qt keeps no separate icon or maximised positions; "none chosen" as the window system
    // reports them.
    placement.minX = placement.minY = -1;
    placement.maxX = placement.maxY = -1;
    placement.left = normal.left();
    placement.top = normal.top();
    // Right and bottom are exclusive: left 100 and width 300 give right 400.
    placement.right = normal.left() + normal.width();
    placement.bottom = normal.top() + normal.height();
    return true;
}

bool ApplyWindowPlacement(QWidget* window, const WindowPlacement& placement) {
    if (window == nullptr || !window->isWindow()) return false;
    Qt::WindowStates state = Qt::WindowNoState;
    switch (placement.showCmd) {
        case kShowMinimized:
        case 6:   // minimise
        case 7:   // show minimised without activating
        case 11:  // force minimise
            state = Qt::WindowMinimized;
            // The maximised bit beside the minimised one makes Qt restore the window maximised.
            if (placement.flags & kRestoreToMaximized) state |= Qt::WindowMaximized;
            break;
        case kShowMaximized:
            state = Qt::WindowMaximized;
            break;
        default:
            // Normal, restore, show without activating, and also "hide" and values no window
            // system knows: a window must not come back invisible from a stored value.
            break;
    }
    const std::int64_t width = std::int64_t{placement.right} - placement.left;
    const std::int64_t height = std::int64_t{placement.bottom} - placement.top;
    // A zero, negative or oversized stored size leaves the geometry as it is; the 64-bit
    // difference keeps extreme edges from wrapping.
    if (width > 0 && height > 0 && width <= QWIDGETSIZE_MAX && height <= QWIDGETSIZE_MAX) {
        // The normal geometry is set in the normal state, so that a maximised window
        // remembers it for its restore.
        if (window->windowState() != Qt::WindowNoState)
            window->setWindowState(Qt::WindowNoState);
        window->setGeometry(placement.left, placement.top, static_cast<int>(width),
                            static_cast<int>(height));
    }
    // The state is set only when it differs, which avoids a needless state change.
    if (window->windowState() != state) window->setWindowState(state);
    return true;
}

WindowPlacementStore::WindowPlacementStore(ProfileStore* profile) : m_pProfile(profile) {}

ProfileStore& WindowPlacementStore::Profile() const {
    // Without a profile of its own, each call goes to AppProfile().
    return m_pProfile != nullptr ? *m_pProfile : AppProfile();
}

bool WindowPlacementStore::SavePlacement(const QWidget* window, const QString& entry,
                                         const QString& section) {
    if (!ReadWindowPlacement(window, m_current)) return false;
    const std::string sectionName = section.toStdString();
    const auto bytes = m_current.ToBytes();
    // The placement is written first; if that write fails, the override is not written.
    if (!Profile().WriteProfileBinary(sectionName, entry.toStdString(), bytes)) return false;
    // The empty key names the section's default value, which holds the show override that
    // RestorePlacement reads back.
    return Profile().WriteProfileInt(sectionName, "", m_nShowOverride);
}

bool WindowPlacementStore::RestorePlacement(QWidget* window, const QString& entry,
                                            const QString& section) {
    const std::string sectionName = section.toStdString();
    if (m_bFirstRestore) {
        // Cleared first, so a window that cannot be read does not cause a retry on the next call.
        m_bFirstRestore = false;
        if (!ReadWindowPlacement(window, m_default)) return false;
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QSize size = screen->geometry().size();
            // Without a primary screen, the default keeps the window's own position.
            CentrePlacement(m_default, size.width(), size.height());
        }
        // The override is read on the first restore only and reused afterwards.
        m_nShowOverride = Profile().GetProfileInt(sectionName, "", 0);
    }
    const auto stored = Profile().GetProfileBinary(sectionName, entry.toStdString());
    const std::optional<WindowPlacement> saved =
        stored ? WindowPlacement::FromBytes(*stored) : std::nullopt;
    if (!saved) {
        // Nothing saved, or a value of the wrong size: the window keeps its position.
        m_current = m_default;
        return false;
    }
    m_current = *saved;
    // The override is applied to the saved command before it reaches the window.
    m_current.showCmd = AdjustShowCommand(m_current.showCmd, m_current.flags, m_nShowOverride);
    return ApplyWindowPlacement(window, m_current);
}

void WindowPlacementStore::ApplyDefaultPlacement(QWidget* window) {
    // Before the first RestorePlacement the default has all fields zero: its empty rectangle
    // leaves the geometry alone, and show command 0 puts the window in the normal state.
    ApplyWindowPlacement(window, m_default);
}

}  // namespace snipwell
