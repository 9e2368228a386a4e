/*
 * Checks that BuildDialog fills a QDialog from a numbered template, judged against the tables
 * kDialogs and kControls. Positions are given in dialog units and turned into pixels by the
 * DialogUnits that DialogUnitsFor derives from the dialog's own font. Each expected control must
 * be a direct child with the right class and geometry. Controls that share kStaticControlId are
 * matched by class, place and label text in FindStatic, and all the others by id through
 * FindControl. Further tests cover texts, styles and window buttons, a caller-supplied list
 * control, the unit arithmetic and its rounding, string lookup through LoadResourceString, and
 * screenshots of every template.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetricsF>
#include <QDateTimeEdit>
#include <QDialog>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>

#include "ui/framework/common_controls.h"
#include "ui/framework/control_id.h"
#include "ui/framework/dialog_template.h"

namespace snipwell {
namespace {

// One expected child of a template: the template it belongs to, its control id, and a class name
// checked with inherits(), so a subclass also passes.
struct ExpectedControl {
    int dialog;
    int id;
    const char* className;
    const char* text;  // for unnamed controls, to tell them apart
    // Left, top, width and height in dialog units, before conversion with ToPixels.
    QRect dlu;
};

// The controls of the six dialogs, as the windows need them.
const ExpectedControl kControls[] = {
        {102, 1003, "QTreeWidget", "", {4, 35, 595, 336}},
        {157, 3, "QPushButton", "", {259, 23, 50, 14}},
        {157, 1054, "QProgressBar", "", {7, 7, 302, 11}},
        {170, 1071, "QGroupBox", "", {7, 4, 354, 48}},
        {170, 1073, "QProgressBar", "", {14, 20, 339, 10}},
        {170, 1076, "QLabel", "", {24, 36, 20, 10}},
        {170, 1080, "QLabel", "", {48, 36, 30, 10}},
        {170, 1078, "QLabel", "", {106, 36, 26, 10}},
        {170, 1082, "QLabel", "", {134, 36, 27, 10}},
        {170, 1085, "QLabel", "", {191, 36, 28, 10}},
        {170, 1087, "QLabel", "", {222, 37, 33, 10}},
        {170, 1090, "QLabel", "", {283, 36, 17, 10}},
        {170, 1088, "QLabel", "", {302, 37, 33, 10}},
        {170, 1072, "QGroupBox", "", {7, 56, 354, 48}},
        {170, 1074, "QProgressBar", "", {13, 72, 339, 10}},
        {170, 1077, "QLabel", "", {24, 88, 20, 10}},
        {170, 1081, "QLabel", "", {48, 88, 30, 10}},
        {170, 1079, "QLabel", "", {106, 88, 26, 10}},
        {170, 1083, "QLabel", "", {134, 88, 27, 10}},
        {170, 1084, "QLabel", "", {191, 88, 28, 10}},
        {170, 1086, "QLabel", "", {222, 89, 33, 10}},
        {170, 1089, "QLabel", "", {283, 88, 17, 10}},
        {170, 1091, "QLabel", "", {302, 89, 33, 10}},
        {170, 1094, "QLabel", "", {9, 110, 34, 10}},
        {170, 1092, "QLabel", "", {62, 110, 298, 10}},
        {170, 1095, "QLabel", "", {9, 127, 43, 10}},
        {170, 1093, "QLabel", "", {62, 127, 298, 10}},
        {170, 1003, "QTreeWidget", "", {3, 144, 362, 105}},
        {170, 1096, "QPushButton", "", {75, 255, 48, 13}},
        {170, 1075, "QPushButton", "", {159, 255, 48, 13}},
        {170, 2, "QPushButton", "", {243, 255, 48, 13}},
        {172, -1, "QLabel", "Cutting Length:", {7, 10, 50, 12}},
        {172, 1092, "QDateTimeEdit", "", {64, 8, 46, 15}},
        {172, -1, "QLabel", "Output Folder:", {7, 32, 49, 12}},
        {172, 1012, "QLineEdit", "", {19, 46, 262, 13}},
        {172, 1047, "QPushButton", "", {283, 46, 21, 13}},
        {172, -1, "QGroupBox", "Encoder Settings", {7, 69, 302, 111}},
        {172, 1084, "QLabel", "", {21, 85, 75, 12}},
        {172, 1088, "QComboBox", "", {109, 85, 165, 12}},
        {172, 1085, "QLabel", "", {21, 108, 75, 12}},
        {172, 1089, "QComboBox", "", {109, 108, 165, 12}},
        {172, 1086, "QLabel", "", {21, 131, 75, 12}},
        {172, 1090, "QComboBox", "", {109, 131, 165, 12}},
        {172, 1091, "QLabel", "", {21, 156, 257, 12}},
        {172, 1109, "QCheckBox", "", {11, 186, 290, 12}},
        {172, 1128, "QCheckBox", "", {11, 201, 290, 12}},
        {172, 1129, "QLabel", "", {23, 214, 286, 18}},
        {172, 1127, "QGroupBox", "", {7, 237, 302, 95}},
        {172, 1110, "QRadioButton", "", {15, 251, 200, 12}},
        {172, 1111, "QRadioButton", "", {15, 267, 200, 12}},
        {172, 1113, "QLineEdit", "", {217, 266, 30, 13}},
        {172, 1114, "snipwell::CUpDownCtrl", "", {247, 266, 11, 13}},
        {172, 1115, "QLabel", "", {261, 267, 40, 12}},
        {172, 1112, "QRadioButton", "", {15, 283, 200, 12}},
        {172, 1116, "QLineEdit", "", {217, 282, 30, 13}},
        {172, 1117, "snipwell::CUpDownCtrl", "", {247, 282, 11, 13}},
        {172, 1118, "QLabel", "", {261, 283, 44, 12}},
        {172, 1119, "QCheckBox", "", {27, 297, 270, 12}},
        {172, 1120, "QLabel", "", {15, 314, 76, 12}},
        {172, 1121, "QLineEdit", "", {93, 313, 30, 13}},
        {172, 1122, "snipwell::CUpDownCtrl", "", {123, 313, 11, 13}},
        {172, 1123, "QLabel", "", {138, 314, 77, 12}},
        {172, 1124, "QLineEdit", "", {217, 313, 30, 13}},
        {172, 1125, "snipwell::CUpDownCtrl", "", {247, 313, 11, 13}},
        {172, 1126, "QLabel", "", {261, 314, 40, 12}},
        {172, 3, "QPushButton", "", {61, 340, 50, 14}},
        {172, 1, "QPushButton", "", {138, 340, 50, 14}},
        {172, 2, "QPushButton", "", {220, 340, 50, 14}},
        {175, 1109, "QFrame", "", {7, 7, 365, 38}},
        {175, 1096, "snipwell::CTrackBarCtrl", "", {7, 49, 365, 22}},
        {175, 1099, "QPushButton", "", {17, 80, 33, 13}},
        {175, 1100, "QPushButton", "", {63, 80, 33, 13}},
        {175, 1098, "QPushButton", "", {109, 80, 33, 13}},
        {175, 1097, "QPushButton", "", {155, 80, 33, 13}},
        {175, 1101, "QPushButton", "", {204, 80, 72, 13}},
        {175, 1102, "QPushButton", "", {289, 80, 72, 13}},
        {175, 1103, "QLabel", "", {11, 107, 93, 13}},
        {175, 1106, "QLabel", "", {106, 107, 87, 13}},
        {175, 1104, "QLabel", "", {199, 107, 82, 13}},
        {175, 1105, "QLabel", "", {285, 107, 82, 13}},
        {175, 1107, "QLabel", "", {11, 130, 53, 13}},
        {175, 1094, "QLineEdit", "", {67, 129, 24, 13}},
        {175, 1095, "snipwell::CUpDownCtrl", "", {91, 129, 11, 13}},
        {175, 1108, "QLabel", "", {104, 130, 20, 13}},
        {175, 3, "QPushButton", "", {162, 129, 50, 14}},
        {175, 1, "QPushButton", "", {235, 129, 50, 14}},
        {175, 2, "QPushButton", "", {312, 129, 50, 14}},
        {100, -1, "QLabel", "", {6, 2, 20, 20}},
        {100, -1, "QLabel", "Snipwell", {87, 6, 37, 10}},
        {100, 1143, "QLabel", "", {56, 20, 100, 10}},
        {100, -1, "QFrame", "", {7, 57, 197, 1}},
        {100, -1, "QLabel", "Homepage:", {20, 62, 37, 12}},
        {100, 1141, "QLabel", "", {71, 62, 77, 12}},
        {100, -1, "QLabel", "Support:", {20, 78, 37, 12}},
        {100, 1142, "QLabel", "", {71, 78, 95, 12}},
        {100, -1, "QFrame", "", {7, 91, 197, 1}},
        {100, 1, "QPushButton", "", {81, 134, 48, 14}},
};

// One expected template: its window title, its size in dialog units, and whether it may be
// resized.
struct ExpectedDialog {
    int id;
    const char* caption;
    QSize dlu;
    // False means the test expects minimumSize() to equal maximumSize().
    bool resizable;
};
// Template 170 has an empty caption, so its window title must be empty too.
const ExpectedDialog kDialogs[] = {
    {100, "About Snipwell", {212, 151}, false},
    {102, "Snipwell", {601, 388}, true},
    {157, "Processing Audio Files...", {316, 44}, false},
    {170, "", {367, 273}, true},
    {172, "Options", {316, 361}, false},
    {175, "Select Cutting Section", {379, 151}, true},
};

// Many children can share the static id, so the id alone cannot pick one of them; a child is taken
// only if its class, pixel geometry and (for labels) text all match the table row, and nullptr
// comes back if none does.
QWidget* FindStatic(const QDialog& dlg, const ExpectedControl& c, const DialogUnits& units) {
    for (QWidget* w : dlg.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (ControlId(w) != kStaticControlId || !w->inherits(c.className)) continue;
        // Geometry is what separates statics of the same class, such as the two QFrame rows of
        // template 100, which differ only in their y.
        if (w->geometry() != units.ToPixels(c.dlu)) continue;
        // Non-labels skip the text test, and a label row with "" must match a label whose text is
        // empty.
        if (auto* label = qobject_cast<QLabel*>(w); label && label->text() != QString::fromUtf8(c.text))
            continue;
        return w;
    }
    return nullptr;
}

// For each template this checks the title, size and resizability, then every table row for that
// template, then that no extra direct children exist.
TEST(DialogTemplates, EveryControlIsFoundByIdAtItsPlace) {
    for (const ExpectedDialog& d : kDialogs) {
        SCOPED_TRACE(d.id);
        QDialog dlg;
        // ASSERT stops this template at once, since nothing below makes sense without the built
        // children.
        ASSERT_TRUE(BuildDialog(&dlg, d.id));
        const DialogUnits units = DialogUnitsFor(dlg.font());
        // A zero base would turn every rectangle into zeros, and those could match trivially.
        ASSERT_GT(units.baseX, 0);
        EXPECT_EQ(dlg.windowTitle(), QString::fromUtf8(d.caption));
        EXPECT_EQ(dlg.size(), units.ToPixels(d.dlu));
        // A fixed-size dialog is recognised by its minimum and maximum sizes being equal.
        EXPECT_EQ(dlg.minimumSize() == dlg.maximumSize(), !d.resizable);

        int expected = 0;
        for (const ExpectedControl& c : kControls) {
            if (c.dialog != d.id) continue;
            ++expected;
            SCOPED_TRACE(testing::Message() << "control " << c.id << " " << c.text);
            // Rows whose id equals kStaticControlId cannot be looked up by id, so they go through
            // FindStatic.
            QWidget* w = c.id == kStaticControlId ? FindStatic(dlg, c, units) : FindControl(&dlg, c.id);
            ASSERT_NE(w, nullptr);
            EXPECT_TRUE(w->inherits(c.className)) << w->metaObject()->className();
            // Nested children would break the count at the end, which only looks at direct
            // children.
            EXPECT_EQ(w->parentWidget(), &dlg);
            EXPECT_EQ(w->geometry(), units.ToPixels(c.dlu));
            // x by a quarter, y by an eighth of the font's character size, to the pixel.
            EXPECT_NEAR(w->x(), c.dlu.x() * units.baseX / 4, 0.5);
            // The y check is the same, over eight units per character height: with baseY 14, row y
            // 36 gives 63.
            EXPECT_NEAR(w->y(), c.dlu.y() * units.baseY / 8, 0.5);
            // Width gets twice the slack of x and y, because a width taken as the difference of
            // two rounded edges can be one pixel off the rounded exact width.
            EXPECT_NEAR(w->width(), c.dlu.width() * units.baseX / 4, 1.0);
        }
        // The number of direct children must equal the number of rows seen, so the template
        // creates no controls beyond the table.
        EXPECT_EQ(dlg.findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(), expected);
    }
}

// Spot checks on templates 172, 170 and 175 for the properties the table does not cover, plus the
// failure path for an unknown id.
TEST(DialogTemplates, TextsStylesAndWindowButtons) {
    QDialog options;
    ASSERT_TRUE(BuildDialog(&options, 172));
    EXPECT_EQ(FindControl<QPushButton>(&options, 1047)->text(), QStringLiteral("..."));
    EXPECT_EQ(FindControl<QLabel>(&options, 1091)->text(),
              QStringLiteral("NOTE: The Bitrate is Estimated  for Stereo 44100 Hz."));
    EXPECT_EQ(FindControl<QCheckBox>(&options, 1109)->text(),
              QStringLiteral("Copy the source's tags into each section"));
    // In the options template, the time field and the output-folder field start disabled.
    EXPECT_FALSE(FindControl(&options, 1092)->isEnabled());
    EXPECT_FALSE(FindControl(&options, 1012)->isEnabled());
    EXPECT_EQ(FindControl<QDateTimeEdit>(&options, 1092)->displayFormat(), QStringLiteral("HH:mm:ss"));
    // Only the IDOK button of the options template is the default button.
    EXPECT_TRUE(FindControl<QPushButton>(&options, IDOK)->isDefault());
    EXPECT_FALSE(FindControl<QPushButton>(&options, IDCANCEL)->isDefault());

    QDialog progress;
    ASSERT_TRUE(BuildDialog(&progress, 170));
    // Labels in the same progress row differ in alignment: 1080 is right-aligned and 1076 is
    // left-aligned.
    EXPECT_EQ(FindControl<QLabel>(&progress, 1080)->alignment(), Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_EQ(FindControl<QLabel>(&progress, 1076)->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
    EXPECT_EQ(FindControl<QProgressBar>(&progress, 1073)->maximum(), 100);
    EXPECT_FALSE(FindControl<QTreeWidget>(&progress, 1003)->header()->sectionsClickable());
    // Template 170 gets both minimize and maximize buttons, while template 175 below gets only
    // maximize.
    EXPECT_TRUE(progress.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(progress.windowFlags() & Qt::WindowMaximizeButtonHint);

    QDialog section;
    ASSERT_TRUE(BuildDialog(&section, 175));
    auto* trackbar = FindControl<CTrackBarCtrl>(&section, 1096);
    EXPECT_EQ(trackbar->tickPosition(), QSlider::TicksBothSides);
    // The track bar of template 175 has ticks on both sides and selection enabled.
    EXPECT_TRUE(trackbar->SelectionEnabled());
    EXPECT_EQ(FindControl<QLineEdit>(&section, 1094)->alignment() & Qt::AlignHorizontal_Mask,
              Qt::AlignHCenter);
    EXPECT_FALSE(section.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(section.windowFlags() & Qt::WindowMaximizeButtonHint);

    QDialog unknown;
    // An id with no template returns false and leaves the dialog without any children.
    EXPECT_FALSE(BuildDialog(&unknown, 999));
    EXPECT_TRUE(unknown.findChildren<QWidget*>().isEmpty());
}

// BuildDialog accepts a factory: returning nullptr keeps the default control for that template
// entry, and a returned widget takes its place under the same id and geometry.
TEST(DialogTemplates, TheWindowCanSupplyItsOwnListControl) {
    QDialog dlg;
    QTreeWidget* mine = nullptr;
    ASSERT_TRUE(BuildDialog(&dlg, 102, [&](const ControlTemplate& c, QWidget* parent) -> QWidget* {
        // Only the entry of kind "listview" is replaced; every other kind falls through to the
        // default.
        if (c.kind != QStringLiteral("listview")) return nullptr;
        mine = new QTreeWidget(parent);
        return mine;
    }));
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(FindControl(&dlg, 1003), mine);
    // The supplied widget still receives the table geometry of control 1003 in template 102.
    EXPECT_EQ(mine->geometry(), DialogUnitsFor(dlg.font()).ToPixels(QRect(4, 35, 595, 336)));
}

// baseX is the average advance of the 52 letters, baseY is the font's line height, and both grow
// with the font.
TEST(DialogTemplates, DialogUnitsComeFromTheFontAndRoundToTheNearestPixel) {
    QFont font = QApplication::font();
    const QFontMetricsF metrics(font);
    const DialogUnits units = DialogUnitsFor(font);
    EXPECT_DOUBLE_EQ(units.baseX,
                     metrics.horizontalAdvance(QStringLiteral(
                         "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 52);
    EXPECT_DOUBLE_EQ(units.baseY, metrics.height());
    font.setPointSizeF(font.pointSizeF() * 2);
    // Doubling the point size must at least raise baseX by half.
    EXPECT_GT(DialogUnitsFor(font).baseX, units.baseX * 1.5);  // a larger font, larger dialogs

    const DialogUnits fixed{7.4, 14};
    // x: 7 * 7.4 / 4 = 12.95, (7+354) * 7.4 / 4 = 667.85; y: 4 * 14 / 8 = 7, 52 * 14 / 8 = 91
    EXPECT_EQ(fixed.ToPixels(QRect(7, 4, 354, 48)), QRect(13, 7, 655, 84));
    // Halves round away from zero in both directions.
    EXPECT_EQ(DialogUnits::Round(2.5), 3);
    EXPECT_EQ(DialogUnits::Round(-2.5), -3);
    EXPECT_EQ(DialogUnits::Round(2.49), 2);
}

// Looks up texts by numeric id: known ids give their text, unknown ids and 0 give no value, and an
// optional length cuts the result.
TEST(StringTable, TooltipsByCommandAndTheAboutItem) {
    const struct {
        int id;
        const char* text;
    } rows[] = {
        {32861, "Add audio files to the current file list"},
        {32874, "Cut the files in the list"},
        {32875, "Open the option dialog"},
        {32889, "About Snipwell"},
        {101, "&About Snipwell..."},
    };
    for (const auto& r : rows) {
        // The result is an optional, so an id with no string can be told apart from an empty
        // string.
        const auto text = LoadResourceString(r.id);
        ASSERT_TRUE(text.has_value()) << r.id;
        EXPECT_EQ(*text, QString::fromUtf8(r.text));
    }
    const auto invitation = LoadResourceString(32886);
    ASSERT_TRUE(invitation.has_value());
    EXPECT_FALSE(invitation->isEmpty());
    EXPECT_LT(invitation->size(), 80);  // fits a tooltip's text buffer
    EXPECT_FALSE(LoadResourceString(1096).has_value());
    EXPECT_FALSE(LoadResourceString(0).has_value());
    // A length of 4 yields 3 characters, "Add", which leaves one place of the buffer for a
    // terminator.
    EXPECT_EQ(LoadResourceString(32861, 4), QStringLiteral("Add"));  // cut to the buffer
}

// Pictures of the built dialogs in the build tree (tests/dialog_<id>.png) to look at.
TEST(DialogTemplates, Screenshots) {
    // Builds every id that DialogTemplateIds lists, so a template added later gets a picture
    // without changing this test.
    for (int id : DialogTemplateIds()) {
        QDialog dlg;
        ASSERT_TRUE(BuildDialog(&dlg, id));
        // The options dialog gets a long combo item and a folder path, so the picture shows filled
        // controls rather than empty ones.
        if (id == 172) {
            for (int combo : {1088, 1089, 1090})
                FindControl<QComboBox>(&dlg, combo)->addItem(
                    QStringLiteral(" Automatic (Fastest & Optimal, Recommended)"));
            FindControl<QLineEdit>(&dlg, 1012)->setText(QDir::homePath() + QStringLiteral("/Music/"));
        }
        dlg.show();
        const QPixmap shot = dlg.grab();
        ASSERT_FALSE(shot.isNull());
        // grab() measures in device pixels, so the logical size is scaled by the pixmap's ratio.
        EXPECT_EQ(shot.size(), dlg.size() * shot.devicePixelRatio());
        // The relative name saves into the working directory of the test run.
        EXPECT_TRUE(shot.save(QStringLiteral("dialog_%1.png").arg(id))) << id;
    }
}

}  // namespace
}  // namespace snipwell
