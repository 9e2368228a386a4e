/*
 * Drives a shown CAboutDlg with simulated mouse input to check its two CHyperLink controls and its
 * version label. The fixture places and shows the dialog before each test, so geometry, hover and
 * clicks act on an exposed window. Opening a link and showing a message box go through scoped
 * handlers that record each request and return a chosen answer. Link state is read back through
 * the WindowText palette colour, the font's underline, IsHovered and IsVisited.
 */
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <vector>

#include "test_support/qt_wait.h"
#include "app_version.h"
#include "dialogs/qt_print.h"
#include "ui/dialogs/about_dlg.h"
#include "ui/dialogs/hyperlink.h"
#include "ui/dialogs/shell_open.h"
#include "ui/framework/control_id.h"
#include "ui/framework/dialog_template.h"
#include "ui/framework/message_box.h"

namespace snipwell {
namespace {

// Expected link text colours for the normal, visited and hovered states, compared exactly with the
// palette colour.
const QColor kLink(0, 0, 238), kVisited(85, 26, 139), kHover(255, 0, 0);

QColor TextColour(const CHyperLink* link) { return link->palette().color(QPalette::WindowText); }

class AboutDlgTest : public ::testing::Test {
protected:
    // Waits until the window is exposed, so the mouse events and widget geometry the tests use
    // belong to a shown dialog.
    void SetUp() override {
        dlg.move(100, 100);
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    }
    CAboutDlg dlg;
};

TEST_F(AboutDlgTest, LinksShowTheAddressesAndFitTheirText) {
    CHyperLink* home = dlg.HomepageLink();
    CHyperLink* support = dlg.SupportLink();
    ASSERT_NE(home, nullptr);
    ASSERT_NE(support, nullptr);
    // FindControl by the control id must return the same widget that HomepageLink gives.
    EXPECT_EQ(FindControl(&dlg, 1141), home);
    EXPECT_EQ(home->text(), CAboutDlg::HomepageText());
    EXPECT_EQ(home->Target(), CAboutDlg::HomepageAddress());
    EXPECT_EQ(home->toolTip(), CAboutDlg::HomepageAddress());
    // The support link shows the bare address and writes to it.
    EXPECT_EQ(support->text(), CAboutDlg::SupportAddress());
    EXPECT_EQ(support->Target(), QStringLiteral("mailto:") + CAboutDlg::SupportAddress());
    EXPECT_EQ(support->toolTip(), support->Target());
    // The shown homepage text must not start with "http", while the full address stays in Target
    // and the tooltip.
    EXPECT_FALSE(CAboutDlg::HomepageText().startsWith(QStringLiteral("http")));

    for (CHyperLink* link : {home, support}) {
        EXPECT_EQ(TextColour(link), kLink);
        EXPECT_FALSE(link->font().underline());
        EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
        // Sized to the text, left edge kept, vertical centre kept (to the pixel).
        const QFontMetrics metrics(link->font());
        // Width and height equal the font metrics of the text exactly, so the clickable area
        // covers just the text.
        EXPECT_EQ(link->width(), metrics.horizontalAdvance(link->text()));
        EXPECT_EQ(link->height(), metrics.height());
    }
    // The home link's cell is given in dialog units (x 71, y 62, 77 by 12) and converted to pixels
    // with the dialog's font. The link keeps that cell's left edge, and its vertical centre within
    // one pixel.
    const QRect homeCell = DialogUnitsFor(dlg.font()).ToPixels(QRect(71, 62, 77, 12));
    EXPECT_EQ(home->x(), homeCell.x());
    EXPECT_LE(std::abs(home->geometry().center().y() - homeCell.center().y()), 1);

    QTest::mouseClick(FindControl<QPushButton>(&dlg, IDOK), Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

TEST_F(AboutDlgTest, ShowsTheProgramsVersionInFull) {
    const auto* version = FindControl<QLabel>(&dlg, 1143);
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text(), QStringLiteral("Version ") + QLatin1String(kAppVersion));
    EXPECT_FALSE(QString::fromLatin1(kAppVersion).isEmpty());
    // The full version text must fit within the label's width.
    EXPECT_LE(QFontMetrics(version->font()).horizontalAdvance(version->text()), version->width());
    EXPECT_TRUE(version->isVisible());
}

TEST_F(AboutDlgTest, HoverUnderlinesInRedUntilThePointerLeaves) {
    CHyperLink* link = dlg.HomepageLink();
    // The pointer goes two pixels in from the left at half height, which is inside the text.
    QTest::mouseMove(link, QPoint(2, link->height() / 2));
    EXPECT_TRUE(link->IsHovered());
    EXPECT_TRUE(link->font().underline());
    EXPECT_EQ(TextColour(link), kHover);

    // Still over it after a few checks: still hovered.
    QTest::qWait(3 * CHyperLink::kHoverPeriodMs);
    EXPECT_TRUE(link->IsHovered());

    QTest::mouseMove(&dlg, QPoint(5, dlg.height() - 5));
    // Leaving is noticed by the periodic check, so the test waits up to three periods rather than
    // expecting it at once.
    WAIT_VERIFY_WITH_TIMEOUT(!link->IsHovered(), 3 * CHyperLink::kHoverPeriodMs);
    EXPECT_FALSE(link->font().underline());
    EXPECT_EQ(TextColour(link), kLink);
}

TEST_F(AboutDlgTest, AClickOpensTheAddressAndMarksTheLinkVisited) {
    std::vector<QUrl> opened;
    bool succeed = true;
    // Each URL is recorded, and the returned succeed flag decides whether the open counts as done.
    ScopedShellOpenHandler shell([&](const QUrl& url) {
        opened.push_back(url);
        return succeed;
    });
    std::vector<MessageBoxRequest> boxes;
    ScopedMessageBoxHandler answers([&](const MessageBoxRequest& r) {
        boxes.push_back(r);
        return kAnswerOk;
    });

    // The support target opens as a mailto URL whose path is the bare address, and a successful
    // open marks the link visited.
    QTest::mouseClick(dlg.SupportLink(), Qt::LeftButton, {}, QPoint(2, 2));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(opened[0].path(), CAboutDlg::SupportAddress());
    EXPECT_TRUE(dlg.SupportLink()->IsVisited());
    QTest::mouseMove(&dlg, QPoint(5, dlg.height() - 5));
    // Once the pointer is off the link, the text shows kVisited within a second.
    WAIT_COMPARE_WITH_TIMEOUT(TextColour(dlg.SupportLink()), kVisited, 1000);
    EXPECT_TRUE(boxes.empty());

    succeed = false;
    // When the open is reported as failed, the link stays unvisited and one warning box appears,
    // carrying the same text ShowOpenError gives for code 31.
    QTest::mouseClick(dlg.HomepageLink(), Qt::LeftButton, {}, QPoint(2, 2));
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1], QUrl(CAboutDlg::HomepageAddress()));
    EXPECT_FALSE(dlg.HomepageLink()->IsVisited());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Unable to open hyperlink:\n\nThere is no application "
                                            "associated\nwith the given filename extension."));
    EXPECT_EQ(boxes[0].icon, MessageIcon::Warning);
    EXPECT_TRUE(dlg.SupportLink()->IsVisited());  // the other link keeps its state
}

TEST_F(AboutDlgTest, OpenErrorsNameTheirCause) {
    const struct {
        int code;
        const char* text;
    } cases[] = {
        {0, "The operating system is out\nof memory or resources."},
        {2, "The specified file was not found."},
        {3, "The specified path was not found."},
        {5, "The operating system denied\naccess to the specified file."},
        {8, "There was not enough memory to complete the operation."},
        {11, "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image)."},
        {26, "A sharing violation occurred. "},
        {27, "The filename association is\nincomplete or invalid."},
        {28, "The DDE transaction could not\nbe completed because the request timed out."},
        {29, "The DDE transaction failed."},
        {30, "The DDE transaction could not\nbe completed because other DDE transactions\nwere "
             "being processed."},
        {31, "There is no application associated\nwith the given filename extension."},
        {32, "The specified dynamic-link library was not found."},
        {4, "Unknown Error (4) occurred."},
        {-7, "Unknown Error (-7) occurred."},
    };
    // Each code maps to a fixed sentence after the "Unable to open hyperlink:" prefix. Codes
    // outside the table, such as 4 and -7, get "Unknown Error (n) occurred." with the number
    // filled in.
    for (const auto& c : cases) {
        QString shown;
        // A new handler for each code captures the text of the box that ShowOpenError raises.
        ScopedMessageBoxHandler answers([&](const MessageBoxRequest& r) {
            shown = r.text;
            return kAnswerOk;
        });
        dlg.HomepageLink()->ShowOpenError(c.code);
        EXPECT_EQ(shown, QStringLiteral("Unable to open hyperlink:\n\n") + QString::fromLatin1(c.text))
            << c.code;
    }
}

TEST_F(AboutDlgTest, WithoutAHandCursorThePointerKeepsItsShape) {
    CHyperLink* link = dlg.HomepageLink();
    // nullopt clears the link's own cursor: WA_SetCursor is unset and the shape falls back to the
    // dialog's. Passing a cursor sets it again.
    link->SetLinkCursor(std::nullopt);
    EXPECT_FALSE(link->testAttribute(Qt::WA_SetCursor));
    EXPECT_EQ(link->cursor().shape(), dlg.cursor().shape());
    link->SetLinkCursor(QCursor(Qt::PointingHandCursor));
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
}

}  // namespace
}  // namespace snipwell
