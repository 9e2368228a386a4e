// What the report list paints: the empty-list hint, the header's sort images, the cell
// colours; and a screenshot of a filled list for a person to look at.
#include <QApplication>
#include <QDir>
#include <QFontInfo>
#include <QImage>
#include <QStyle>

#include "report_fixture.h"
#include "ui/framework/image_list.h"

#ifndef SNIPWELL_SCREENSHOT_DIR
// Used when the build defines no directory: a relative path, so screenshots land under the test's
// working directory.
#define SNIPWELL_SCREENSHOT_DIR "screenshots"
#endif

namespace snipwell::test {
namespace {

using PaintTest = ReportFixture;

// The pixels of an image that have exactly the given colour, and where they are.
struct Pixels {
    // Number of pixels matching exactly; stays 0 when none match, and bounds then stays a null
    // rectangle.
    int count = 0;
    // Smallest rectangle holding every match, grown by uniting one 1x1 rectangle per matching
    // pixel.
    QRect bounds;
};

// Scans area clipped to the image, or the whole image when area is null (the default), comparing
// colours exactly, so blended edge pixels are not counted. An area wholly outside the image clips
// to an empty rectangle whose bottom lies above its top, so no row is scanned and the count stays
// 0.
Pixels Find(const QImage& image, const QColor& colour, const QRect& area = {}) {
    Pixels found;
    const QRect where = area.isNull() ? image.rect() : area.intersected(image.rect());
    for (int y = where.top(); y <= where.bottom(); ++y)
        for (int x = where.left(); x <= where.right(); ++x)
            if (image.pixelColor(x, y) == colour) {
                ++found.count;
                found.bounds |= QRect(x, y, 1, 1);
            }
    return found;
}

// The cases fit tip = (ticks / 6000) % 4: 23999 gives 3, 24000 gives 4 % 4 = 0, and the largest
// 32-bit count 4294967295 gives 715827 % 4 = 3, so the top of the unsigned range still maps to a
// tip.
TEST(EmptyHint, TipChangesEverySixSecondsAndComesRoundAfterFour) {
    const QString tips[] = {
        QStringLiteral("Load your files by clicking the \"Add Files\" toolbar button"),
        QStringLiteral("Right click items in the file list, then click the floating popup menu to perform various "
                       "file operations"),
        QStringLiteral("Click the column header to sort the file list"),
        QStringLiteral("Right click the column header, then click the floating popup menu to show/hide columns"),
    };
    const struct {
        std::uint32_t ticks;
        int tip;
    } cases[] = {{0, 0}, {5999, 0}, {6000, 1}, {12000, 2}, {23999, 3}, {24000, 0}, {0xFFFFFFFFu, 3}};
    for (const auto& c : cases) EXPECT_EQ(CReportCtrl::EmptyHintText(c.ticks), tips[c.tip]) << c.ticks;

    const QFont font = CReportCtrl::EmptyHintFont();
    // Compared exactly, so the hint font must carry this fractional point size rather than a
    // rounded whole point.
    EXPECT_DOUBLE_EQ(font.pointSizeF(), 15.6);
    // QFontInfo reports the family actually resolved on this machine, so either of the two
    // families passes, depending on which is installed.
    const QString family = QFontInfo(font).family();
    EXPECT_TRUE(family == QStringLiteral("Trebuchet MS") || family == QStringLiteral("DejaVu Sans")) << family.toStdString();
}

TEST_F(PaintTest, HintIsPaintedBelowTheMiddleOfAnEmptyListOnly) {
    // The hint's text colour; Find matches it exactly, so only solid glyph pixels count.
    const QColor hint(106, 106, 255);
    EXPECT_EQ(Find(list->viewport()->grab().toImage(), hint).count, 0) << "the hint is off until switched on";

    list->SetShowEmptyHint(true);
    const QImage empty = list->viewport()->grab().toImage();
    // mkpath also succeeds when the directory already exists, so a rerun does not fail here.
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(SNIPWELL_SCREENSHOT_DIR)));
    EXPECT_TRUE(list->grab().save(QStringLiteral(SNIPWELL_SCREENSHOT_DIR "/report_list_empty.png")));
    const Pixels text = Find(empty, hint);
    // More than 100 matching pixels rules out a stray pixel or two and means real text was drawn.
    ASSERT_GT(text.count, 100);
    // Centred across the list, the first line ending at the middle of the area below the header.
    const int middle = list->viewport()->height() / 2;
    // One line's height in the hint font: the text's top may lie at most this plus 2 pixels above
    // the middle and must start above it.
    const int line = QFontMetrics(CReportCtrl::EmptyHintFont()).height();
    EXPECT_NEAR(text.bounds.center().x(), empty.width() / 2, 4);
    EXPECT_GE(text.bounds.top(), middle - line - 2);
    EXPECT_LT(text.bounds.top(), middle);
    // Keeps the text inside the viewport even if middle - line - 2 were negative.
    EXPECT_GE(text.bounds.top(), 0);

    Add({"song.mp3", 1.0, "", 44100, 2});
    // One row is enough to hide the hint, with SetShowEmptyHint still on.
    EXPECT_EQ(Find(list->viewport()->grab().toImage(), hint).count, 0);
    list->DeleteRows(ITEM_ALL);
    // Deleting every row brings the hint back without switching it on again.
    EXPECT_GT(Find(list->viewport()->grab().toImage(), hint).count, 100);
}

// Sort images as the main window sets them after a sort.
void ShowSortImages(CReportCtrl& list) {
    // The front key is the primary one, so SortKeys must not be empty here; image 1 marks
    // ascending, 2 descending, and 0 clears every other column.
    const ColumnSortInfo& primary = list.SortKeys().front();
    for (int c = 0; c < list.GetColumnCount(); ++c)
        list.SetHeaderSortImage(c, c == primary.column ? (primary.ascending ? 1 : 2) : 0, false);
}

TEST_F(PaintTest, SortImageStandsRightOfTheHeaderText) {
    list->SetHeaderImageList(CImageList::SortImages());
    // Column 3 was no key, so one click makes it the primary key, ascending.
    ClickHeader(3);  // ascending
    ShowSortImages(*list);
    const QImage header = list->header()->grab().toImage();
    const QColor arrow(96, 104, 128);
    QHeaderView* view = list->header();
    for (int c = 0; c < 8; ++c) {
        SCOPED_TRACE(c);
        // The section's span in header coordinates; only column 3, the primary key, may hold arrow
        // pixels.
        const QRect section(view->sectionViewportPosition(c), 0, view->sectionSize(c), view->height());
        const Pixels image = Find(header, arrow, section);
        if (c != 3) {
            EXPECT_EQ(image.count, 0);
            continue;
        }
        // More than 5 pixels, enough for the two-row bands compared below to differ.
        ASSERT_GT(image.count, 5);
        // The title's dark pixels all lie left of the image.
        int textRight = -1;
        for (int y = 0; y < header.height(); ++y)
            for (int x = section.left(); x < image.bounds.left(); ++x) {
                const QColor p = header.pixelColor(x, y);
                // Dark means below 90 in every channel, which excludes the arrow colour
                // (96,104,128); textRight ends as the rightmost dark pixel left of the arrow.
                if (p.red() < 90 && p.green() < 90 && p.blue() < 90) textRight = std::max(textRight, x);
            }
        // textRight starts at -1, so passing here proves some title pixel was found.
        EXPECT_GT(textRight, section.left());
        EXPECT_LT(textRight, image.bounds.left());
        // The arrow also stays inside its own section.
        EXPECT_LE(image.bounds.right(), section.right());
        // Ascending points up: the arrow is wider at its bottom.
        const Pixels top = Find(header, arrow, QRect(image.bounds.left(), image.bounds.top(), image.bounds.width(), 2));
        const Pixels bottom = Find(header, arrow, QRect(image.bounds.left(), image.bounds.bottom() - 1, image.bounds.width(), 2));
        EXPECT_LT(top.count, bottom.count);
    }
}

TEST_F(PaintTest, ScreenshotOfAFilledList) {
    // One file icon is the only image, so each row's first cell uses index 0.
    auto icons = std::make_shared<CImageList>();
    icons->Add(QApplication::style()->standardIcon(QStyle::SP_FileIcon));
    list->SetSmallImageList(icons);
    list->SetHeaderImageList(CImageList::SortImages());
    const FileRow files[] = {
        {"Morning Raga.mp3", 7.83, "2023/04/18 07:12:44", 44100, 2},
        {"Interview part 1.mp3", 23.10, "2022/11/02 16:40:05", 22050, 1},
        {"broken download.mp3", 0.42, "2024/01/09 21:03:17", 0, 0, true},
        {"Lecture - week 3.mp3", 58.66, "2023/09/27 10:00:31", 32000, 1},
        {"Birdsong.mp3", 3.05, "2021/05/30 05:48:00", 48000, 2},
        {"Podcast #112.mp3", 41.97, "2024/02/14 12:30:59", 44100, 2},
        {"ringtone.mp3", 0.98, "2020/12/24 23:59:59", 16000, 1},
    };
    for (const FileRow& f : files) {
        const int row = Add(f);
        list->SetCellImage(row, 0, 0);
        // An invalid row gets "Unknown" in red in column 2 and blank columns 6 and 7.
        if (f.invalid) {
            list->SetCellText(row, 2, QStringLiteral("Unknown"));
            list->SetCellTextColor(row, 2, MakeRgb(255, 0, 0));
            list->SetCellText(row, 6, QString());
            list->SetCellText(row, 7, QString());
        }
    }
    list->ShowColumn(5, false);  // Duration hidden
    ClickHeader(3);
    // The first click sorts sizes ascending, the second turns them round: 58.66, 41.97, 23.10,
    // 7.83, 3.05, 0.98, 0.42, which puts Morning Raga at row 3 and the broken download at row 6.
    ClickHeader(3);  // sizes descending
    ShowSortImages(*list);
    // Set after the sort, so the selection lands on whatever sorted into row 1.
    list->SetRowStates(1, ITEM_SELECTED | ITEM_FOCUSED);
    list->AutoSizeColumn(-1, true);
    list->resize(860, 260);
    // Lets the resize and column widths settle before the grab.
    QCoreApplication::processEvents();

    const QImage shot = list->grab().toImage();
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(SNIPWELL_SCREENSHOT_DIR)));
    EXPECT_TRUE(shot.save(QStringLiteral(SNIPWELL_SCREENSHOT_DIR "/report_list.png")));

    // The colours a person should see: the invalid row pink, odd rows tinted, the sort column
    // darker; sampled in the empty left part of right-aligned cells.
    ASSERT_EQ(list->GetCellText(3, 0), QStringLiteral("Morning Raga.mp3"));
    // Grabbed from the viewport, the widget whose coordinates visualRect returns.
    const QImage rows = list->viewport()->grab().toImage();
    const auto sample = [&](int row, int column) {
        const QRect cell = list->visualRect(list->model()->index(row, column));
        // Three pixels in from the cell's left edge at its vertical middle, where right-aligned
        // text does not reach, so the pixel is pure background.
        return rows.pixelColor(cell.left() + 3, cell.center().y());
    };
    EXPECT_EQ(sample(2, 3), QColor(241, 242, 247));  // even, sort column
    EXPECT_EQ(sample(2, 4), QColor(255, 255, 255));
    EXPECT_EQ(sample(3, 3), QColor(227, 230, 242));  // odd, sort column
    EXPECT_EQ(sample(3, 4), QColor(244, 245, 252));
    const int broken = 6;
    ASSERT_EQ(list->GetCellText(broken, 0), QStringLiteral("broken download.mp3"));
    // Pink even outside the sort column: the invalid colour wins over the row tint.
    EXPECT_EQ(sample(broken, 4), QColor(255, 225, 241));
    // The hidden column keeps width 0 even though AutoSizeColumn ran after it was hidden.
    EXPECT_EQ(list->GetColumnWidth(5), 0);
}

}  // namespace
}  // namespace snipwell::test
