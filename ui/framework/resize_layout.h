#pragma once

#include <cstdint>
#include <vector>

namespace snipwell {

// The anchor layout of the resizable windows as plain arithmetic, without widgets.
//
// Edge modes, per axis (x: left and right edges, y: top and bottom edges); N is the new client
// width (height), I the initial one, d = N - previous, D = N - I, s = far - near of the
// stored rectangle:
//   0 fixed        unchanged (the control's actual edges when the axis has a mode 4 or 5)
//   1 stretch      far + d
//   2 move         near + d, far + d
//   3 centre       near = trunc(N * move ratio - s * 0.5), far = near + s
//   4 proportional near = trunc(near * N / I), far = trunc(far * N / I)   (from registration)
//   5 ratio        near + trunc(move ratio * D), trunc(far + (move + size ratio) * D)
// Modes 0 to 3 update the stored rectangle step by step; 4 and 5 always work from the
// rectangle registered at start. Values 6 to 15 leave the axis unchanged.
enum EdgeMode : std::uint8_t {
    kModeFixed = 0,
    kModeStretch = 1,
    kModeMove = 2,
    kModeCentre = 3,
    kModeProportional = 4,
    kModeRatio = 5,
};

// AddLayoutControl options.
inline constexpr unsigned kLayoutExcludeFromErase = 1;
inline constexpr unsigned kLayoutRepaintOnMove = 2;

// A rectangle with exclusive right and bottom edges, in dialog client coordinates.
struct LayoutRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const LayoutRect&) const = default;
};

struct LayoutRecord {
    int id = 0;
    std::uint8_t leftMode = 0, rightMode = 0, topMode = 0, bottomMode = 0;  // 4 bits each
    bool excludeFromErase = false;
    bool repaintOnMove = false;
    LayoutRect rect;  // as registered, then as updated by modes 0 to 3
    double hMoveRatio = 0, hSizeRatio = 0;
    double vMoveRatio = 0, vSizeRatio = 0;
};

// The window edges that moved in a size event.
enum MovedEdge : unsigned {
    kEdgeLeft = 1,
    kEdgeRight = 2,
    kEdgeTop = 4,
    kEdgeBottom = 8,
};

// Size event types and the sizing edges reported while the user drags a border
// (1 left, 2 right, 3 top, 4 top-left, 5 top-right, 6 bottom, 7 bottom-left, 8 bottom-right).
enum class SizeType { Restored = 0, Minimized = 1, Maximized = 2, MaxShow = 3, MaxHide = 4 };

// What a size event does: nothing at all (minimised), no layout (no edge known), or a layout
// pass with these moved edges.
struct SizeDecision {
    bool ignore = false;     // minimised: the event changes nothing
    unsigned edges = 0;      // 0 with ignore false: skip the layout, still record the size
};
SizeDecision DecideMovedEdges(SizeType type, int sizingEdge);

// Builds a record for AddLayoutControl: modes cut to 4 bits, options to 2; when an axis has
// mode 3 or 4, its move ratio becomes the control's centre as a fraction of the client extent.
LayoutRecord MakeLayoutRecord(int id, int leftMode, int rightMode, int topMode, int bottomMode,
                              unsigned options, const LayoutRect& rect, int clientWidth,
                              int clientHeight, double hMoveRatio, double hSizeRatio,
                              double vMoveRatio, double vSizeRatio);
// Replaces the record with the same id, or appends.
void RegisterLayoutRecord(std::vector<LayoutRecord>& records, const LayoutRecord& record);

struct ClientSizes {
    int newWidth = 0, newHeight = 0;
    int prevWidth = 0, prevHeight = 0;
    int initWidth = 0, initHeight = 0;
};

// One record's layout: where the control goes, and where it is compared from.
struct LayoutOutcome {
    bool move = false;   // the new rectangle differs from the old one
    LayoutRect target;   // L: the new rectangle
    LayoutRect old;      // O: the previous layout position (actual position on 4/5 axes)
};

// Lays out one record against the control's actual rectangle; updates the stored rectangle
// along the axes whose mode keeps it.
LayoutOutcome LayOutRecord(LayoutRecord& record, const LayoutRect& actual, unsigned movedEdges,
                           const ClientSizes& sizes);

struct LayoutMove {
    std::size_t index = 0;  // into the records
    LayoutRect target;
    LayoutRect old;
};

// A whole pass in registration order: the moves of one batch, only for controls whose
// rectangle changes. actual[i] is the current rectangle of records[i]'s control.
std::vector<LayoutMove> PlanLayoutPass(std::vector<LayoutRecord>& records,
                                       const std::vector<LayoutRect>& actual,
                                       unsigned movedEdges, const ClientSizes& sizes);

}  // namespace snipwell
