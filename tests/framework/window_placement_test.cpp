/*
 * Tests the saved window placement: the 44-byte WindowPlacement record, the show-command override
 * table, centring on a screen, and WindowPlacementStore. The store restores a window from the app
 * profile's Position section and saves it there. Saving writes the record under the given entry,
 * then the show override as an integer under the empty entry. Restoring reads that override once
 * per store. A failed restore leaves the window unchanged and records as the default placement the
 * window's own rectangle centred on the primary screen, which ApplyDefaultPlacement can apply
 * later.
 */
#include <gtest/gtest.h>

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include "framework/profile_sandbox.h"
#include "platform/profile_store_qt.h"
#include "ui/framework/window_placement.h"

namespace snipwell {
namespace {

// Entry name under which every test here stores and reads its record.
const QString kEntry = QStringLiteral("{DF40821B-C375-4512-B6F6-280CD34D3781}");

TEST(PlacementRecord, BytesAreLittleEndianInTableOrderAndRoundTrip) {
    WindowPlacement p;
    p.length = 44;
    p.flags = 2;
    p.showCmd = 3;
    p.minX = -1;
    p.minY = -32000;
    p.maxX = 0x01020304;
    p.maxY = 7;
    p.left = -5;
    p.top = 10;
    p.right = 1000;
    p.bottom = 0x7FFFFFFF;
    // Negative, multi-byte and maximal int values check that signed fields survive the trip
    // through bytes.
    const auto bytes = p.ToBytes();
    ASSERT_EQ(bytes.size(), 44u);
    const std::array<std::uint8_t, 44> expected = {
        44, 0, 0, 0,  2, 0, 0, 0,  3, 0, 0, 0,                              // length, flags, show
        0xFF, 0xFF, 0xFF, 0xFF,  0x00, 0x83, 0xFF, 0xFF,                    // min x, y
        0x04, 0x03, 0x02, 0x01,  7, 0, 0, 0,                                // max x, y
        0xFB, 0xFF, 0xFF, 0xFF,  10, 0, 0, 0,  0xE8, 0x03, 0, 0,  0xFF, 0xFF, 0xFF, 0x7F};
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(WindowPlacement::FromBytes(bytes), p);
}

TEST(PlacementRecord, OnlyExactly44BytesAreARecord) {
    // Any other length is rejected, even a multiple of 44; the content does not matter here, every
    // byte being 1.
    for (std::size_t size : {0u, 1u, 40u, 43u, 45u, 88u}) {
        const std::vector<std::uint8_t> bytes(size, 1);
        EXPECT_FALSE(WindowPlacement::FromBytes(bytes).has_value()) << size;
    }
    EXPECT_TRUE(WindowPlacement::FromBytes(std::vector<std::uint8_t>(44, 1)).has_value());
}

TEST(PlacementRecord, ShowOverrideTable) {
    struct Row {
        int override_;
        std::uint32_t saved, flags, expected;
    };
    // Each row gives the override, saved show command, flags and expected command. Under override
    // 0 or an unknown value, a saved 2 becomes 3 with flags 2 and becomes 1 with flags 0.
    const Row rows[] = {
        // 1: as saved
        {1, 1, 0, 1}, {1, 2, 0, 2}, {1, 2, 2, 2}, {1, 3, 0, 3},
        // 2: normal; 3: maximised; 4: minimised, whatever was saved
        {2, 1, 0, 1}, {2, 2, 2, 1}, {2, 3, 0, 1},
        {3, 1, 0, 3}, {3, 2, 0, 3}, {3, 3, 0, 3},
        {4, 1, 0, 2}, {4, 2, 2, 2}, {4, 3, 0, 2},
        // 0 and any other value: as saved, a minimised window back to the state before
        {0, 1, 0, 1}, {0, 3, 0, 3}, {0, 2, 0, 1}, {0, 2, 2, 3},
        {5, 2, 0, 1}, {-1, 2, 2, 3}, {1000, 3, 2, 3}, {7, 1, 0, 1},
    };
    for (const Row& r : rows)
        EXPECT_EQ(AdjustShowCommand(r.saved, r.flags, r.override_), r.expected)
            << "override " << r.override_ << " saved " << r.saved << " flags " << r.flags;
}

TEST(PlacementRecord, CentringKeepsTheSizeAndTruncatesTowardZero) {
    struct Row {
        int left, top, right, bottom, sw, sh;
        int eLeft, eTop, eRight, eBottom;
    };
    // In the third row, left is trunc((100 - 301) / 2) = trunc(-100.5) = -100 and right is (100 +
    // 301) / 2 = 200. Vertically, trunc(-0.5) = 0 and 201 / 2 = 100. In the fourth row, a
    // zero-size rectangle lands on the screen centre.
    const Row rows[] = {
        {0, 0, 400, 300, 800, 600, 200, 150, 600, 450},
        {37, 12, 438, 313, 800, 600, 199, 149, 600, 450},   // odd: (800-401)/2, (800+401)/2
        {0, 0, 301, 101, 100, 100, -100, 0, 200, 100},      // wider than the screen
        {500, 500, 500, 500, 1024, 768, 512, 384, 512, 384},
    };
    for (const Row& r : rows) {
        WindowPlacement p;
        p.left = r.left;
        p.top = r.top;
        p.right = r.right;
        p.bottom = r.bottom;
        CentrePlacement(p, r.sw, r.sh);
        EXPECT_EQ(p.left, r.eLeft);
        EXPECT_EQ(p.top, r.eTop);
        EXPECT_EQ(p.right, r.eRight);
        EXPECT_EQ(p.bottom, r.eBottom);
    }
}

class PlacementStoreTest : public ::testing::Test {
protected:
    // The profile is a fixture member, so TearDown must unhook it before it is destroyed.
    void SetUp() override { SetAppProfile(&profile); }
    void TearDown() override { SetAppProfile(nullptr); }

    // Every window starts at 120,90 with size 300 x 200, the rectangle the restore tests expect
    // back.
    static std::unique_ptr<QDialog> NewWindow() {
        auto window = std::make_unique<QDialog>();
        window->setGeometry(120, 90, 300, 200);
        return window;
    }
    // Closes the window as the program does: save, then hide.
    void SaveAndClose(QDialog& window) {
        EXPECT_TRUE(WindowPlacementStore().SavePlacement(&window, kEntry));
        window.hide();
    }

    test::RecordingProfile profile;
};

TEST_F(PlacementStoreTest, FirstRunRestoresNothingAndStores44BytesAndOverrideZero) {
    auto window = NewWindow();
    WindowPlacementStore store;
    EXPECT_FALSE(store.RestorePlacement(window.get(), kEntry));
    EXPECT_EQ(window->geometry(), QRect(120, 90, 300, 200));  // the window is not changed
    EXPECT_FALSE(window->isMaximized());

    // The default placement is the window's, centred on the primary screen.
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    EXPECT_EQ(store.DefaultPlacement().left, (screen.width() - 300) / 2);
    EXPECT_EQ(store.DefaultPlacement().bottom, (screen.height() + 200) / 2);
    EXPECT_EQ(store.CurrentPlacement(), store.DefaultPlacement());

    ASSERT_TRUE(store.SavePlacement(window.get(), kEntry));
    // Two writes, in order: the binary record, then the override.
    ASSERT_EQ(profile.writes.size(), 2u);
    EXPECT_EQ(profile.writes[0].section, "Position");
    EXPECT_EQ(profile.writes[0].entry, kEntry.toStdString());
    EXPECT_EQ(profile.writes[0].bytes.size(), 44u);
    EXPECT_EQ(profile.writes[1].entry, "");
    // A first run has no override stored, so 0 is written.
    EXPECT_EQ(profile.writes[1].number, 0);

    const auto record = WindowPlacement::FromBytes(profile.writes[0].bytes);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->length, 44u);
    EXPECT_EQ(record->showCmd, kShowNormal);
    // The record holds edges, so right minus left gives back the 300 width.
    EXPECT_EQ(QRect(record->left, record->top, record->right - record->left,
                    record->bottom - record->top),
              QRect(120, 90, 300, 200));
}

TEST_F(PlacementStoreTest, ThroughTheRealProfileTheValuesSurviveAnotherStart) {
    QtProfileStore disk(QtProfileStore::DefaultRegistryKey(), QStringLiteral("placement"));
    // A real QtProfileStore replaces the recording one; TearDown still resets the app profile to
    // null.
    SetAppProfile(&disk);
    auto window = NewWindow();
    window->show();
    SaveAndClose(*window);
    EXPECT_EQ(disk.GetProfileBinary("Position", kEntry.toStdString())->size(), 44u);
    EXPECT_EQ(disk.GetProfileInt("Position", "", -1), 0);

    QDialog reopened;
    // A fresh dialog elsewhere stands for the next start; restoring moves it to the saved
    // rectangle.
    reopened.setGeometry(0, 0, 50, 50);
    EXPECT_TRUE(WindowPlacementStore().RestorePlacement(&reopened, kEntry));
    EXPECT_EQ(reopened.geometry(), QRect(120, 90, 300, 200));
}

TEST_F(PlacementStoreTest, ClosedWhileMinimisedReopensInTheStateBeforeMinimising) {
    struct Case {
        bool maximisedFirst;
        bool expectMaximised;
    };
    for (const Case c : {Case{false, false}, Case{true, true}}) {
        // Each case starts from an empty recording, so writes[0] is this case's record.
        profile = test::RecordingProfile{};
        auto window = NewWindow();
        window->show();
        if (c.maximisedFirst) window->showMaximized();
        window->showMinimized();
        // Lets the minimise reach the window state before saving.
        QTest::qWait(10);
        SaveAndClose(*window);
        const auto saved = WindowPlacement::FromBytes(profile.writes[0].bytes);
        ASSERT_TRUE(saved.has_value());
        EXPECT_EQ(saved->showCmd, kShowMinimized);
        EXPECT_EQ(saved->flags, c.maximisedFirst ? kRestoreToMaximized : 0u);

        auto reopened = NewWindow();
        ASSERT_TRUE(WindowPlacementStore().RestorePlacement(reopened.get(), kEntry));
        reopened->show();
        QTest::qWait(10);
        EXPECT_FALSE(reopened->isMinimized());
        EXPECT_EQ(reopened->isMaximized(), c.expectMaximised);
        // The normal rectangle is the one before maximising or minimising.
        EXPECT_EQ(reopened->normalGeometry(), QRect(120, 90, 300, 200));
    }
}

TEST_F(PlacementStoreTest, ShowOverrideIsReadOnceAppliedAndWrittenBackUnchanged) {
    auto window = NewWindow();
    window->show();
    SaveAndClose(*window);  // a normal window
    // Override 3, stored under the section's empty entry, asks for a maximised window whatever was
    // saved.
    profile.ints["Position/"] = 3;

    WindowPlacementStore store;
    auto reopened = NewWindow();
    ASSERT_TRUE(store.RestorePlacement(reopened.get(), kEntry));
    reopened->show();
    QTest::qWait(10);
    EXPECT_TRUE(reopened->isMaximized());
    EXPECT_EQ(store.ShowOverride(), 3);

    // Read once per store: a later change in the profile does not reach this store.
    profile.ints["Position/"] = 2;
    reopened->showNormal();
    // Restoring again still applies the cached 3, so the window is maximised once more.
    ASSERT_TRUE(store.RestorePlacement(reopened.get(), kEntry));
    EXPECT_TRUE(reopened->windowState() & Qt::WindowMaximized);

    profile.writes.clear();
    ASSERT_TRUE(store.SavePlacement(reopened.get(), kEntry));
    // The cached override is written back, not the profile's current 2.
    EXPECT_EQ(profile.writes.back().number, 3);
}

TEST_F(PlacementStoreTest, AValueOfTheWrongSizeIsTreatedAsAbsent) {
    // 40 bytes where 44 are needed: the store ignores the value and changes nothing.
    profile.binaries["Position/" + kEntry.toStdString()] = std::vector<std::uint8_t>(40, 0x11);
    auto window = NewWindow();
    WindowPlacementStore store;
    EXPECT_FALSE(store.RestorePlacement(window.get(), kEntry));
    EXPECT_EQ(window->geometry(), QRect(120, 90, 300, 200));
}

TEST_F(PlacementStoreTest, StoredShowCommandsThatWouldHideTheWindowOpenItNormally) {
    // These include 0 and values outside the override table. Each must give a visible, normal
    // window at the stored rectangle.
    for (std::uint32_t showCmd : {0u, 1u, 4u, 9u, 1234u}) {
        WindowPlacement p;
        p.length = 44;
        p.showCmd = showCmd;
        p.left = 10;
        p.top = 20;
        p.right = 210;
        p.bottom = 120;
        const auto bytes = p.ToBytes();
        profile.binaries["Position/" + kEntry.toStdString()].assign(bytes.begin(), bytes.end());
        auto window = NewWindow();
        ASSERT_TRUE(WindowPlacementStore().RestorePlacement(window.get(), kEntry));
        window->show();
        QTest::qWait(5);
        EXPECT_TRUE(window->isVisible()) << showCmd;
        EXPECT_EQ(window->windowState(), Qt::WindowNoState) << showCmd;
        // The stored edges 10..210 and 20..120 give a 200 x 100 window.
        EXPECT_EQ(window->geometry(), QRect(10, 20, 200, 100)) << showCmd;
    }
}

TEST_F(PlacementStoreTest, DefaultPlacementIsTheCentredWindowOrNothingBeforeARestore) {
    auto window = NewWindow();
    WindowPlacementStore untouched;
    untouched.ApplyDefaultPlacement(window.get());  // all zero: no area, geometry kept
    EXPECT_EQ(window->geometry(), QRect(120, 90, 300, 200));

    WindowPlacementStore store;
    EXPECT_FALSE(store.RestorePlacement(window.get(), kEntry));
    window->setGeometry(0, 0, 10, 10);
    // The default was taken at restore time from the 300 x 200 window, so the later shrink to 10 x
    // 10 does not change what is applied.
    store.ApplyDefaultPlacement(window.get());
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    EXPECT_EQ(window->geometry(),
              QRect((screen.width() - 300) / 2, (screen.height() - 200) / 2, 300, 200));
}

TEST_F(PlacementStoreTest, AWindowWhosePlacementCannotBeReadRestoresNothing) {
    QWidget parent;
    QWidget child(&parent);  // not a top-level window
    WindowPlacementStore store;
    EXPECT_FALSE(store.RestorePlacement(&child, kEntry));
    // A failed read leaves the default all zero.
    EXPECT_EQ(store.DefaultPlacement(), WindowPlacement{});
    EXPECT_FALSE(store.SavePlacement(&child, kEntry));
    EXPECT_TRUE(profile.writes.empty());
}

TEST_F(PlacementStoreTest, AFailedWriteFailsTheSave) {
    auto window = NewWindow();
    profile.failWrites = true;
    // The recording profile logs the failed binary write, and the save stops there, so the
    // override is never written.
    EXPECT_FALSE(WindowPlacementStore().SavePlacement(window.get(), kEntry));
    EXPECT_EQ(profile.writes.size(), 1u);  // stops at the binary value
}

}  // namespace
}  // namespace snipwell
