/*
 * Computes the anchor layout of the resizable windows as plain arithmetic on rectangles.
 * MakeLayoutRecord turns a registration into a LayoutRecord, and RegisterLayoutRecord keeps it in
 * a vector. On each size event, DecideMovedEdges picks the window edges that moved. PlanLayoutPass
 * then runs LayOutRecord over the records, and LayOutRecord lays out the horizontal and vertical
 * axes separately through LayOutAxis. Each record's stored rectangle is the state carried between
 * passes: step-by-step modes rewrite it, while proportional and ratio axes leave it as registered.
 * The pass returns only the controls whose rectangle changes, so the caller can move them in one
 * batch.
 */
#include "ui/framework/resize_layout.h"

#include <climits>
#include <cmath>

namespace snipwell {
namespace {

// Truncation toward zero, kept inside the int range (a NaN gives 0).
int TruncToInt(double value) {
    // Saturates instead of doing the undefined conversion of an out-of-range double: 3e9 gives
    // INT_MAX, and -2.7 gives -2.
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(value);
}

// An int plus a 64-bit delta is formed in int64 and cut back here, so a huge size change saturates
// instead of wrapping.
int ClampToInt(std::int64_t value) {
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

// Modes 4 and 5 compute from the registered rectangle and never rewrite it.
bool IsFromRegistration(std::uint8_t mode) {
    return mode == kModeProportional || mode == kModeRatio;
}

struct AxisInput {
    std::uint8_t nearMode, farMode;
    bool nearMoved, farMoved;
    int storedNear, storedFar;
    int actualNear, actualFar;
    int newExtent, prevExtent, initExtent;
    double moveRatio, sizeRatio;
};

struct AxisResult {
    int nearEdge, farEdge;
    bool updatesStored;
};

// Lays out one axis with a single mode for both edges, chosen from the window edges that moved.
// The near edge's mode wins when that edge moved and is not fixed; otherwise the far edge's mode
// is used. Example: a right-border drag with left fixed and right stretch gives stretch. With both
// modes fixed, or with neither edge moved, the axis is fixed.
AxisResult LayOutAxis(const AxisInput& in) {
    std::uint8_t mode = kModeFixed;
    if (in.nearMoved && in.nearMode != kModeFixed)
        mode = in.nearMode;
    else if (in.farMoved && in.farMode != kModeFixed)
        mode = in.farMode;

    // d is the change since the previous pass, used by the step-by-step modes. D is the change
    // since registration, used by ratio. Both are formed wide, so extreme sizes cannot overflow.
    const std::int64_t d = std::int64_t{in.newExtent} - in.prevExtent;
    const double D = static_cast<double>(in.newExtent) - in.initExtent;
    const int sn = in.storedNear;
    const int sf = in.storedFar;
    switch (mode) {
        case kModeStretch:
            // Example: stored 10..110 with the extent going from 400 to 450 gives 10..160. The
            // stored rectangle takes this, so the next pass adds to it.
            return {sn, ClampToInt(sf + d), true};
        case kModeMove:
            return {ClampToInt(sn + d), ClampToInt(sf + d), true};
        case kModeCentre: {
            const std::int64_t s = std::int64_t{sf} - sn;
            // Puts the centre at the registered fraction of the new extent and keeps the width:
            // ratio 0.5, extent 400 and s 100 give 150..250.
            const int nearEdge = TruncToInt(in.newExtent * in.moveRatio - static_cast<double>(s) * 0.5);
            return {nearEdge, ClampToInt(nearEdge + s), true};
        }
        case kModeProportional:
            // With no initial extent there is nothing to scale by, so the actual edges are kept.
            if (in.initExtent <= 0) return {in.actualNear, in.actualFar, false};
            // Integer division truncates toward zero: stored left 50, initial 400 and new 600 give
            // 75.
            return {ClampToInt(std::int64_t{sn} * in.newExtent / in.initExtent),
                    ClampToInt(std::int64_t{sf} * in.newExtent / in.initExtent), false};
        case kModeRatio:
            // Example: registered 10..110, D 200, move ratio 0.5 and size ratio 0.25 give near 10
            // + 100 = 110 and far trunc(110 + 0.75 × 200) = 260.
            return {ClampToInt(sn + std::int64_t{TruncToInt(in.moveRatio * D)}),
                    TruncToInt(sf + (in.moveRatio + in.sizeRatio) * D), false};
        default:
            // Fixed, and the undefined values 6 to 15, which leave the axis alone. On an axis
            // laid out from its registration (mode 4 or 5), the stored rectangle is that of
            // the registration, so the control's actual edges are kept instead.
            if (IsFromRegistration(in.nearMode) || IsFromRegistration(in.farMode))
                return {in.actualNear, in.actualFar, false};
            // The stored edges come back unchanged and stay the stored rectangle.
            return {sn, sf, true};
    }
}

}  // namespace

// Restored and Maximized always report the right and bottom edges. Only the other types, MaxShow
// and MaxHide, fall through to the edge being dragged, and an unknown edge gives 0, which skips
// the layout.
SizeDecision DecideMovedEdges(SizeType type, int sizingEdge) {
    switch (type) {
        case SizeType::Minimized:
            return {true, 0};
        case SizeType::Restored:
        case SizeType::Maximized:
            return {false, kEdgeRight | kEdgeBottom};
        default:
            break;
    }
    switch (sizingEdge) {
        case 1: return {false, kEdgeLeft};
        case 2: return {false, kEdgeRight};
        case 3: return {false, kEdgeTop};
        case 4: return {false, kEdgeLeft | kEdgeTop};
        case 5: return {false, kEdgeTop | kEdgeRight};
        case 6: return {false, kEdgeBottom};
        case 7: return {false, kEdgeLeft | kEdgeBottom};
        case 8: return {false, kEdgeRight | kEdgeBottom};
        default: return {false, 0};
    }
}

LayoutRecord MakeLayoutRecord(int id, int leftMode, int rightMode, int topMode, int bottomMode,
                              unsigned options, const LayoutRect& rect, int clientWidth,
                              int clientHeight, double hMoveRatio, double hSizeRatio,
                              double vMoveRatio, double vSizeRatio) {
    LayoutRecord record;
    record.id = id;
    // Masking keeps each mode to 4 bits, so 17 becomes 1 (stretch).
    record.leftMode = static_cast<std::uint8_t>(leftMode & 0xF);
    record.rightMode = static_cast<std::uint8_t>(rightMode & 0xF);
    record.topMode = static_cast<std::uint8_t>(topMode & 0xF);
    record.bottomMode = static_cast<std::uint8_t>(bottomMode & 0xF);
    record.excludeFromErase = (options & kLayoutExcludeFromErase) != 0;
    record.repaintOnMove = (options & kLayoutRepaintOnMove) != 0;
    record.rect = rect;
    record.hMoveRatio = hMoveRatio;
    record.hSizeRatio = hSizeRatio;
    record.vMoveRatio = vMoveRatio;
    record.vSizeRatio = vSizeRatio;

    // On axes with mode 3 or 4, the centre fraction replaces any passed move ratio: left 100 and
    // right 200 in a 600-wide client give (100 + 200) × 0.5 / 600 = 0.25.
    const auto centres = [](std::uint8_t a, std::uint8_t b) {
        return a == kModeCentre || a == kModeProportional || b == kModeCentre ||
               b == kModeProportional;
    };
    // The control's centre as a fraction of the client extent (0 for an empty client area).
    if (centres(record.leftMode, record.rightMode))
        record.hMoveRatio = clientWidth > 0
                                ? (static_cast<double>(rect.left) + rect.right) * 0.5 / clientWidth
                                : 0.0;
    if (centres(record.topMode, record.bottomMode))
        record.vMoveRatio = clientHeight > 0
                                ? (static_cast<double>(rect.top) + rect.bottom) * 0.5 / clientHeight
                                : 0.0;
    return record;
}

void RegisterLayoutRecord(std::vector<LayoutRecord>& records, const LayoutRecord& record) {
    // Linear search: the first record with the id is overwritten in place, keeping its position in
    // the pass order.
    for (LayoutRecord& existing : records) {
        if (existing.id == record.id) {
            existing = record;
            return;
        }
    }
    records.push_back(record);
}

LayoutOutcome LayOutRecord(LayoutRecord& record, const LayoutRect& actual, unsigned movedEdges,
                           const ClientSizes& sizes) {
    // Both axes read the record before either writes it back, so the order of the two calls does
    // not change the result.
    const AxisResult h = LayOutAxis({record.leftMode, record.rightMode,
                                     (movedEdges & kEdgeLeft) != 0, (movedEdges & kEdgeRight) != 0,
                                     record.rect.left, record.rect.right, actual.left, actual.right,
                                     sizes.newWidth, sizes.prevWidth, sizes.initWidth,
                                     record.hMoveRatio, record.hSizeRatio});
    const AxisResult v = LayOutAxis({record.topMode, record.bottomMode,
                                     (movedEdges & kEdgeTop) != 0, (movedEdges & kEdgeBottom) != 0,
                                     record.rect.top, record.rect.bottom, actual.top, actual.bottom,
                                     sizes.newHeight, sizes.prevHeight, sizes.initHeight,
                                     record.vMoveRatio, record.vSizeRatio});

    LayoutOutcome outcome;
    outcome.target = {h.nearEdge, v.nearEdge, h.farEdge, v.farEdge};
    // Along the axes the record keeps, the control is compared with its previous layout
    // position; elsewhere with where it actually is.
    outcome.old = actual;
    if (h.updatesStored) {
        outcome.old.left = record.rect.left;
        outcome.old.right = record.rect.right;
    }
    if (v.updatesStored) {
        outcome.old.top = record.rect.top;
        outcome.old.bottom = record.rect.bottom;
    }
    // The comparison comes before the stored rectangle is updated, so old still holds the previous
    // layout position.
    outcome.move = !(outcome.target == outcome.old);
    if (h.updatesStored) {
        record.rect.left = outcome.target.left;
        record.rect.right = outcome.target.right;
    }
    if (v.updatesStored) {
        record.rect.top = outcome.target.top;
        record.rect.bottom = outcome.target.bottom;
    }
    return outcome;
}

std::vector<LayoutMove> PlanLayoutPass(std::vector<LayoutRecord>& records,
                                       const std::vector<LayoutRect>& actual,
                                       unsigned movedEdges, const ClientSizes& sizes) {
    std::vector<LayoutMove> moves;
    moves.reserve(records.size());
    // Records without a matching actual rectangle, past the end of actual, are neither laid out
    // nor updated.
    for (std::size_t i = 0; i < records.size() && i < actual.size(); ++i) {
        const LayoutOutcome outcome = LayOutRecord(records[i], actual[i], movedEdges, sizes);
        if (outcome.move) moves.push_back({i, outcome.target, outcome.old});
    }
    return moves;
}

}  // namespace snipwell
