/*
 * Checks the resize-layout functions without any widgets: MakeLayoutRecord registers a control's
 * rectangle, edge modes and ratios against an initial client size; DecideMovedEdges turns a size
 * event into a set of moved edges; LayOutRecord and PlanLayoutPass compute each control's new
 * rectangle from those edges and a ClientSizes of current, previous and initial client sizes.
 * Stepwise modes (0 fixed, 1 far edge follows, 2 both edges follow, 3 centred) write their target
 * back into the record, so the next pass starts from it. Modes 4 and 5 recompute from the
 * registered rectangle each time and leave the record alone. The outcome's move flag compares the
 * target with an old rectangle: the stored one on stepwise axes, the actual one otherwise.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ui/framework/resize_layout.h"

namespace snipwell {
namespace {

// Registers a control under id 1 with no options. The default ratios matter only for mode 5,
// because registration replaces the move ratio for modes 3 and 4 with the control's centre
// fraction.
LayoutRecord Record(int modes[4], LayoutRect rect, int clientW = 400, int clientH = 300,
                    double hMove = 0.5, double hSize = 0.25, double vMove = 0.5,
                    double vSize = 0.25) {
    return MakeLayoutRecord(1, modes[0], modes[1], modes[2], modes[3], 0, rect, clientW, clientH,
                            hMove, hSize, vMove, vSize);
}

// The user drags the lower right corner 100 pixels right and 50 down.
TEST(ResizeLayout, DraggingTheCornerMovesAndSizesByTheModes) {
    // New client 500 x 350, with previous and initial both 400 x 300, so the width grows by 100
    // and the height by 50 since the last pass.
    const ClientSizes sizes{500, 350, 400, 300, 400, 300};
    // A restored window reports the right and bottom edges as moved whatever sizing edge is given,
    // here 8.
    const SizeDecision decision = DecideMovedEdges(SizeType::Restored, 8);
    ASSERT_FALSE(decision.ignore);

    struct Row {
        int modes[4];
        LayoutRect before, after;
    };
    const Row rows[] = {
        {{1, 1, 1, 1}, {4, 35, 396, 260}, {4, 35, 496, 310}},     // list: wider and taller
        {{1, 1, 2, 2}, {0, 275, 400, 300}, {0, 325, 500, 350}},   // status bar: wider, down
        // centred at its registered fraction of the width (250/400), moved down
        {{3, 3, 2, 2}, {226, 260, 274, 280}, {288, 310, 336, 330}},
    };
    for (const Row& row : rows) {
        // Record takes a non-const array but only reads its four entries, so the cast just fits
        // its signature.
        LayoutRecord record = Record(const_cast<int*>(row.modes), row.before);
        // The stored rectangle doubles as the actual one, so old is the before rectangle and each
        // row's change is reported as a move.
        const LayoutOutcome outcome = LayOutRecord(record, row.before, decision.edges, sizes);
        EXPECT_TRUE(outcome.move);
        EXPECT_EQ(outcome.target, row.after);
        // Every mode in these rows is stepwise, so the record keeps the new rectangle for the next
        // pass.
        EXPECT_EQ(record.rect, row.after);
    }
}

// Along x: client 400 -> 500 (initial 400), control 100..200, actual position 110..210
// (where the axis is laid out from registration, the actual edges count).
TEST(ResizeLayout, EveryModeAgainstEveryMovedEdge) {
    struct Row {
        int left, right;
        unsigned edges;
        int near, far;
        bool stored;  // the stored rectangle follows the new one
    };
    const unsigned L = kEdgeLeft, R = kEdgeRight;
    // Each row gives the left mode, right mode, moved edges and expected near and far edges. With
    // D = 500 - 400 = 100, mode 1 moves only the far edge by D, mode 2 moves both edges and mode 0
    // moves neither. Only the moved edge's mode is consulted.
    const Row rows[] = {
        {0, 0, L | R, 100, 200, true},
        {1, 1, R, 100, 300, true},
        {1, 1, L, 100, 300, true},
        {0, 1, L, 100, 200, true},   // the left edge moved but its mode is fixed
        {0, 1, R, 100, 300, true},
        {2, 0, L, 200, 300, true},
        {2, 0, R, 100, 200, true},   // the right mode is 0: nothing moves
        {2, 2, R, 200, 300, true},
        {1, 2, L | R, 100, 300, true},  // the left edge's mode wins
        {2, 1, L | R, 200, 300, true},
        {1, 2, R, 200, 300, true},
        {3, 3, R, 137, 237, true},   // centre 150/400 = 0.375: trunc(500*0.375 - 50)
        {3, 0, L, 137, 237, true},
        {4, 4, R, 125, 250, false},  // 100*500/400, 200*500/400
        {4, 4, L, 125, 250, false},
        {5, 5, R, 150, 275, false},  // 100 + trunc(0.5*100), trunc(200 + 0.75*100)
        {5, 5, L, 150, 275, false},
        {0, 4, L, 110, 210, false},  // fixed on a proportional axis: where it actually is
        {4, 0, R, 110, 210, false},
        {0, 5, 0, 110, 210, false},
        {1, 1, 0, 100, 200, true},   // no edge moved
        {6, 6, R, 100, 200, true},   // undefined modes leave the axis alone
        {15, 1, L, 100, 200, true},
        {7, 4, L, 110, 210, false},
    };
    // The previous and initial widths are both 400, so stepwise and proportional modes see the
    // same growth. The height is unchanged.
    const ClientSizes sizes{500, 300, 400, 300, 400, 300};
    for (const Row& row : rows) {
        int modes[4] = {row.left, row.right, 0, 0};
        LayoutRecord record = Record(modes, {100, 10, 200, 20});
        // The actual rectangle sits 10 pixels right of the stored one. This shows only in rows
        // with a mode 4 or 5 on the axis, which start from where the control actually is.
        const LayoutRect actual{110, 10, 210, 20};
        const LayoutOutcome outcome = LayOutRecord(record, actual, row.edges, sizes);
        SCOPED_TRACE(testing::Message() << "modes " << row.left << "," << row.right << " edges "
                                        << row.edges);
        EXPECT_EQ(outcome.target, (LayoutRect{row.near, 10, row.far, 20}));
        if (row.stored) {
            EXPECT_EQ(record.rect, outcome.target);
            EXPECT_EQ(outcome.old.left, 100);  // compared with the previous layout position
        } else {
            EXPECT_EQ(record.rect, (LayoutRect{100, 10, 200, 20}));
            EXPECT_EQ(outcome.old.left, 110);  // compared with where it is
        }
        // For the row with modes 1,1 and no moved edge, the target equals the stored rectangle, so
        // nothing moves.
        EXPECT_EQ(outcome.move, !(outcome.target == outcome.old));
    }
}

TEST(ResizeLayout, VerticalModesUseTopAndBottomEdges) {
    int modes[4] = {0, 0, 2, 1};
    // Top mode 2 and bottom mode 1. The height goes from 300 to 350, so D is 50.
    LayoutRecord record = Record(modes, {10, 100, 20, 200});
    const ClientSizes sizes{400, 350, 400, 300, 400, 300};
    EXPECT_EQ(LayOutRecord(record, record.rect, kEdgeTop, sizes).target,
              (LayoutRect{10, 150, 20, 250}));
    // The first call stored 150..250, and the previous height is still 300. Bottom mode 1
    // therefore adds the same 50 to the bottom only, giving 150..300.
    EXPECT_EQ(LayOutRecord(record, record.rect, kEdgeBottom, sizes).target,
              (LayoutRect{10, 150, 20, 300}));  // stepwise: the bottom follows again
}

TEST(ResizeLayout, StepwiseModesFollowEachPassProportionalOnesTheRegistration) {
    int stretch[4] = {1, 1, 0, 0};
    int proportional[4] = {4, 4, 0, 0};
    LayoutRecord a = Record(stretch, {100, 0, 200, 10});
    LayoutRecord b = Record(proportional, {100, 0, 200, 10});
    LayoutRect actualB = b.rect;
    int prev = 400;
    for (int width : {500, 450, 300}) {
        // Each pass hands on the last width as the previous one, so the stretched control sees
        // +100, -50 and -150, while the initial width stays 400.
        const ClientSizes sizes{width, 300, prev, 300, 400, 300};
        LayOutRecord(a, a.rect, kEdgeRight, sizes);
        // The target is fed back as the actual rectangle, yet it is recomputed from the registered
        // 100..200 and the initial 400 each time, so only the last width counts.
        actualB = LayOutRecord(b, actualB, kEdgeRight, sizes).target;
        prev = width;
    }
    // Shrinking by 150 collapses the control to zero width; the expected rectangle shows no
    // clamping.
    EXPECT_EQ(a.rect, (LayoutRect{100, 0, 100, 10}));  // 200 +100 -50 -150
    EXPECT_EQ(actualB, (LayoutRect{75, 0, 150, 10}));  // 100*300/400, 200*300/400
}

TEST(ResizeLayout, TruncationIsTowardZero) {
    // Centre with a small window: 50*0.375 - 50 = -31.25 -> -31.
    int centre[4] = {3, 3, 0, 0};
    LayoutRecord c = Record(centre, {100, 0, 200, 10});
    // The centre fraction is 150/400 = 0.375 and half the width is 50. Truncation gives -31, where
    // rounding down would give -32.
    EXPECT_EQ(LayOutRecord(c, c.rect, kEdgeRight, {50, 300, 400, 300, 400, 300}).target.left, -31);
    // Ratio mode shrinking: D = -100, move 1/3 -> trunc(-33.3) = -33; far trunc(200 - 58.3).
    int ratio[4] = {5, 5, 0, 0};
    LayoutRecord r = Record(ratio, {100, 0, 200, 10}, 400, 300, 1.0 / 3, 0.25);
    const LayoutRect t = LayOutRecord(r, r.rect, kEdgeRight, {300, 300, 400, 300, 400, 300}).target;
    EXPECT_EQ(t.left, 67);
    // The 58.3 is (1/3 + 0.25) * 100: the far edge moves by the move and size ratios together.
    EXPECT_EQ(t.right, 141);
    // Proportional with a negative edge: -5*500/400 = -6.25 -> -6.
    int prop[4] = {4, 4, 0, 0};
    LayoutRecord p = Record(prop, {-5, 0, 200, 10});
    EXPECT_EQ(LayOutRecord(p, p.rect, kEdgeRight, {500, 300, 400, 300, 400, 300}).target.left, -6);
}

TEST(ResizeLayout, AnEmptyInitialClientAreaLeavesProportionalControlsAlone) {
    int prop[4] = {4, 4, 3, 3};
    // Modes 4 and 3 on a 0 x 0 client would need the centre divided by an empty size.
    LayoutRecord record = Record(prop, {10, 10, 20, 20}, 0, 0);
    EXPECT_EQ(record.hMoveRatio, 0.0);  // no division by an empty width
    EXPECT_EQ(record.vMoveRatio, 0.0);
    const LayoutOutcome outcome =
        LayOutRecord(record, {10, 10, 20, 20}, kEdgeRight | kEdgeBottom, {300, 200, 0, 0, 0, 0});
    EXPECT_EQ(outcome.target.left, 10);
    EXPECT_EQ(outcome.target.right, 20);
}

TEST(ResizeLayout, RegistrationReplacesTheCentringRatioAndCutsModesAndOptions) {
    struct Row {
        int h, v;
        double hMove, vMove;
    };
    // Control 100..200 x 30..90 in a 400 x 300 client: centre 0.375 across, 0.2 down.
    const Row rows[] = {{3, 0, 0.375, -1}, {4, 0, 0.375, -1}, {5, 0, -1, -1},
                        {0, 3, -1, 0.2},   {1, 4, -1, 0.2},   {2, 2, -1, -1}};
    // Modes 3 and 4 replace the move ratio with the centre fraction (60/300 = 0.2 down). Mode 5
    // and the stepwise modes keep the passed -1, and the size ratio stays -1 in every row.
    for (const Row& row : rows) {
        const LayoutRecord r = MakeLayoutRecord(9, row.h, row.h, row.v, row.v, 0,
                                                {100, 30, 200, 90}, 400, 300, -1, -1, -1, -1);
        EXPECT_DOUBLE_EQ(r.hMoveRatio, row.hMove) << row.h << "," << row.v;
        EXPECT_DOUBLE_EQ(r.vMoveRatio, row.vMove) << row.h << "," << row.v;
        EXPECT_DOUBLE_EQ(r.hSizeRatio, -1);
    }
    const LayoutRecord cut =
        MakeLayoutRecord(9, 0x12, 0x21, 0xF5, 3, 0xFF, {0, 0, 1, 1}, 10, 10, 1, 1, 1, 1);
    EXPECT_EQ(cut.leftMode, 2);
    EXPECT_EQ(cut.rightMode, 1);
    EXPECT_EQ(cut.topMode, 5);
    EXPECT_TRUE(cut.excludeFromErase);
    EXPECT_TRUE(cut.repaintOnMove);
    const LayoutRecord plain =
        MakeLayoutRecord(9, 0, 0, 0, 0, kLayoutRepaintOnMove, {0, 0, 1, 1}, 10, 10, 1, 1, 1, 1);
    EXPECT_FALSE(plain.excludeFromErase);
    EXPECT_TRUE(plain.repaintOnMove);
}

TEST(ResizeLayout, ARepeatedIdReplacesTheEarlierRecordInItsPlace) {
    std::vector<LayoutRecord> records;
    for (int id : {10, 20, 30}) {
        LayoutRecord r;
        r.id = id;
        RegisterLayoutRecord(records, r);
    }
    LayoutRecord again;
    again.id = 20;
    again.leftMode = 3;
    // Same id 20 with a new left mode: the second slot is overwritten, not a fourth record
    // appended.
    RegisterLayoutRecord(records, again);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1].id, 20);
    EXPECT_EQ(records[1].leftMode, 3);
}

TEST(ResizeLayout, MovedEdgesBySizeTypeAndSizingEdge) {
    // A minimised size event is ignored entirely.
    EXPECT_TRUE(DecideMovedEdges(SizeType::Minimized, 8).ignore);
    for (int edge = 0; edge <= 8; ++edge) {
        EXPECT_EQ(DecideMovedEdges(SizeType::Restored, edge).edges, kEdgeRight | kEdgeBottom);
        EXPECT_EQ(DecideMovedEdges(SizeType::Maximized, edge).edges, kEdgeRight | kEdgeBottom);
    }
    // Indexed by the sizing edge 0..8 that comes with a MaxShow event. Edge 0 reports no moved
    // edge.
    const unsigned expected[] = {0,
                                 kEdgeLeft,
                                 kEdgeRight,
                                 kEdgeTop,
                                 kEdgeLeft | kEdgeTop,
                                 kEdgeTop | kEdgeRight,
                                 kEdgeBottom,
                                 kEdgeLeft | kEdgeBottom,
                                 kEdgeRight | kEdgeBottom};
    for (int edge = 0; edge <= 8; ++edge) {
        const SizeDecision d = DecideMovedEdges(SizeType::MaxShow, edge);
        EXPECT_FALSE(d.ignore);
        EXPECT_EQ(d.edges, expected[edge]) << edge;
    }
    // A sizing edge beyond the table, 9 with MaxHide, reports no moved edges.
    EXPECT_EQ(DecideMovedEdges(SizeType::MaxHide, 9).edges, 0u);
}

TEST(ResizeLayout, APassBatchesOnlyTheControlsThatMove) {
    int stretch[4] = {1, 1, 0, 0};
    int fixed[4] = {0, 0, 0, 0};
    int bottom[4] = {0, 0, 2, 2};
    std::vector<LayoutRecord> records = {Record(stretch, {0, 0, 100, 10}),
                                         Record(fixed, {0, 20, 100, 30}),
                                         Record(bottom, {0, 40, 100, 50})};
    // A control whose actual place differs from its stored one is compared with the stored
    // one along stepwise axes: the fixed control does not move back.
    const std::vector<LayoutRect> actual = {{0, 0, 100, 10}, {5, 25, 105, 35}, {0, 40, 100, 50}};
    // Width 400 to 450 with only the right edge moved. The stretched control's right edge goes
    // from 100 to 150. The fixed control's target equals its stored rectangle, so it is left out,
    // though it actually sits elsewhere. The third control has vertical modes only, and the height
    // is unchanged.
    const auto moves = PlanLayoutPass(records, actual, kEdgeRight, {450, 300, 400, 300, 400, 300});
    ASSERT_EQ(moves.size(), 1u);
    // index is the record's position in the records vector.
    EXPECT_EQ(moves[0].index, 0u);
    EXPECT_EQ(moves[0].target, (LayoutRect{0, 0, 150, 10}));
    EXPECT_EQ(moves[0].old, (LayoutRect{0, 0, 100, 10}));
}

}  // namespace
}  // namespace snipwell
