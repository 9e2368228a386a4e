/*
 * Drives the options dialog COption through its own widgets, found by control id, and checks two
 * things: what it shows for a given Settings, and what it writes back into that same object on OK
 * or Cancel. The fixture gives each test a temporary folder and a Settings whose output folder
 * points into it. Helpers click buttons, type keys and read the combo boxes, the cutting-length
 * clock, the tags box and the split fields. Scoped handlers stand in for message boxes and the
 * folder browser: they record each request and return a set answer, so no modal window waits for a
 * person. Several tests save and reload the settings file to show the stored values survive.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDateTimeEdit>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

#include "dialogs/qt_print.h"
#include "test_support/qt_wait.h"
#include "test_support/temp_dir.h"
#include "ui/dialogs/folder_dialog.h"
#include "ui/dialogs/option_dlg.h"
#include "ui/framework/control_id.h"
#include "ui/framework/message_box.h"

namespace snipwell {
namespace {

// These are the ids of the button that opens the folder picker and the button that asks to reset
// every option; tests click them like any other control.
constexpr int kBrowse = 1047, kReset = 3;

// fromStdString reads the bytes as UTF-8, so a std::string path compares equal to the text the
// dialog shows for it.
QString Q(const std::string& text) { return QString::fromStdString(text); }
// A path as the dialogs show it: with the system's separators.
QString Native(const QString& path) { return QDir::toNativeSeparators(path); }
// Overload for std::string paths such as the fixture folder joined with a name.
QString Native(const std::string& path) { return Native(QString::fromStdString(path)); }
// fromLatin1 is enough here because the expected field texts are only digits and a minus sign.
QStringList Texts(std::initializer_list<const char*> texts) {
    QStringList list;
    for (const char* text : texts) list << QString::fromLatin1(text);
    return list;
}

// Each test builds its own COption on the fixture's settings. The dialog writes into that object,
// so the test reads results straight from it after clicking OK or Cancel.
class OptionDlgTest : public ::testing::Test {
protected:
    // The trailing "/" is the form the dialog itself stores, so folder checks can compare this
    // exact string before and after.
    void SetUp() override { settings.DesDir = dir / "Out/"; }

    // A real mouse click, so the button's own click handling runs, whether it is IDOK, IDCANCEL,
    // kBrowse or kReset.
    static void Click(COption& dlg, int id) {
        QTest::mouseClick(FindControl<QPushButton>(&dlg, id), Qt::LeftButton);
    }
    static QComboBox* Combo(COption& dlg, int id) { return FindControl<QComboBox>(&dlg, id); }
    // The cutting length appears as hh:mm:ss on this date-time edit.
    static QDateTimeEdit* Picker(COption& dlg) { return FindControl<QDateTimeEdit>(&dlg, 1092); }
    // Reads the line edit that shows the output folder; the user cannot type in it, and it changes
    // only through the picker or a reset.
    static QString Folder(COption& dlg) { return FindControl<QLineEdit>(&dlg, 1012)->text(); }
    static QCheckBox* TagsBox(COption& dlg) { return FindControl<QCheckBox>(&dlg, 1109); }
    // A click on the box itself (the control is wider than its text).
    static void ClickTagsBox(COption& dlg) {
        // The copy box, the split ways and the trim box below are clicked at the same (6, half
        // height) point.
        QTest::mouseClick(TagsBox(dlg), Qt::LeftButton, {}, QPoint(6, TagsBox(dlg)->height() / 2));
    }

    // "Where to split": the three ways (by SplitMode) and the number fields in the order
    // window, shortest section, level, shortest pause.
    static QRadioButton* Way(COption& dlg, int mode) { return FindControl<QRadioButton>(&dlg, 1110 + mode); }
    // field must be 0 to 3; it indexes kIds in the order window, shortest section, level, shortest
    // pause.
    static QLineEdit* Field(COption& dlg, int field) {
        static constexpr int kIds[] = {1113, 1116, 1121, 1124};
        return FindControl<QLineEdit>(&dlg, kIds[field]);
    }
    // The trim box takes input only while splitting at pauses.
    static QCheckBox* TrimBox(COption& dlg) { return FindControl<QCheckBox>(&dlg, 1119); }
    // Typed as a user would: the field's own filter sees every key.
    static void Type(COption& dlg, int field, const QString& text) {
        // The field needs focus before it receives the key events.
        QLineEdit* edit = Field(dlg, field);
        edit->setFocus();
        // Select all plus Backspace clears the old text through the key path. The validator
        // therefore sees every edit, which setText would skip; that is why "abc" ends up as an
        // empty field below.
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }
    // The four texts in Field index order, compared against Texts(...) lists.
    static QStringList Shown(COption& dlg) {
        QStringList shown;
        for (int field = 0; field < 4; ++field) shown << Field(dlg, field)->text();
        return shown;
    }

    // A fresh temporary folder per test; paths inside it are built as dir / name.
    test::TempDir dir;
    Settings settings;
};

TEST_F(OptionDlgTest, CombosHoldTheirItemsInOrderAndThePositionIsTheSetting) {
    // These are list positions, not raw values: Freq 5 selects " 22050 Hertz", LameChannel 1
    // selects " Mono", and LameBits 16 selects " 320 kbits per second", the last of 17 rates.
    settings.Freq = 5;
    settings.LameChannel = 1;
    settings.LameBits = 16;
    COption dlg(nullptr, settings);
    dlg.show();

    // The leading spaces are part of each item's text and must match exactly; the padding lines
    // the numbers up on the right.
    const QStringList freq = {
        QStringLiteral(" Automatic (Fastest & Optimal, Recommended)"), QStringLiteral("   8000 Hertz"),
        QStringLiteral(" 11025 Hertz"), QStringLiteral(" 12000 Hertz"), QStringLiteral(" 16000 Hertz"),
        QStringLiteral(" 22050 Hertz"), QStringLiteral(" 24000 Hertz"), QStringLiteral(" 32000 Hertz"),
        QStringLiteral(" 44100 Hertz")};
    const QStringList channel = {QStringLiteral(" Automatic (Fastest & Optimal, Recommended)"),
                                 QStringLiteral(" Mono"), QStringLiteral(" Stereo")};
    QStringList bits;
    // 17 rates from 8 to 320; index 11 is " 128 kbits per second", the rate used when the stored
    // index is unusable.
    for (const char* kbits : {"   8", "  16", "  24", "  32", "  40", "  48", "  56", "  64", "  80",
                              "  96", " 112", " 128", " 160", " 192", " 224", " 256", " 320"})
        bits << QString::fromLatin1(kbits) + QStringLiteral(" kbits per second");
    const auto items = [](QComboBox* combo) {
        QStringList all;
        for (int i = 0; i < combo->count(); ++i) all << combo->itemText(i);
        return all;
    };
    EXPECT_EQ(items(Combo(dlg, 1088)), freq);
    EXPECT_EQ(items(Combo(dlg, 1089)), channel);
    EXPECT_EQ(items(Combo(dlg, 1090)), bits);
    EXPECT_EQ(Combo(dlg, 1088)->currentIndex(), 5);
    EXPECT_EQ(Combo(dlg, 1089)->currentIndex(), 1);
    EXPECT_EQ(Combo(dlg, 1090)->currentIndex(), 16);
    // The popup list of the frequency combo must be at least 256 pixels wide.
    EXPECT_GE(Combo(dlg, 1088)->view()->minimumWidth(), 256);
    EXPECT_EQ(FindControl<QLabel>(&dlg, 1084)->text(), QStringLiteral("Sampling Frequency:"));
    EXPECT_EQ(FindControl<QLabel>(&dlg, 1086)->text(), QStringLiteral("Bits per Second:"));
    EXPECT_TRUE(Picker(dlg)->isEnabled());
    EXPECT_FALSE(FindControl(&dlg, 1012)->isEnabled());  // shows the folder only
    // The folder is shown exactly as stored, trailing separator included.
    EXPECT_EQ(Folder(dlg), Q(settings.DesDir));
    // ... in a colour that reads on its background (relative luminance contrast, at least 4.5),
    // as do the numbers of where to split while their way of splitting is not chosen.
    const auto luminance = [](const QColor& colour) {
        // sRGB channel to linear light: values up to 0.04045 are divided by 12.92, larger ones go
        // through the 2.4 power curve. The weighted sum is relative luminance from 0 (black) to 1
        // (white).
        const auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
    };
    // The folder box and the four split fields. All are disabled in the default split mode, so
    // their disabled colours are what the user sees.
    for (const int id : {1012, 1113, 1116, 1121, 1124}) {
        SCOPED_TRACE(id);
        const QPalette& palette = FindControl(&dlg, id)->palette();
        const double text = luminance(palette.color(QPalette::Disabled, QPalette::Text));
        const double base = luminance(palette.color(QPalette::Disabled, QPalette::Base));
        // Contrast is (lighter + 0.05) / (darker + 0.05). Black on white gives 1.05 / 0.05 = 21;
        // two equal colours give 1, which fails the 4.5 floor.
        EXPECT_GE((std::max(text, base) + 0.05) / (std::min(text, base) + 0.05), 4.5)
            << palette.color(QPalette::Disabled, QPalette::Text).name().toStdString() << " on "
            << palette.color(QPalette::Disabled, QPalette::Base).name().toStdString();
    }

    // Index 8 is " 44100 Hertz", 2 is " Stereo" and 0 is "   8 kbits per second". OK stores the
    // indexes themselves, hence Freq 8, LameChannel 2 and LameBits 0.
    Combo(dlg, 1088)->setCurrentIndex(8);
    Combo(dlg, 1089)->setCurrentIndex(2);
    Combo(dlg, 1090)->setCurrentIndex(0);
    Click(dlg, IDOK);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(settings.Freq, 8);
    EXPECT_EQ(settings.LameChannel, 2);
    EXPECT_EQ(settings.LameBits, 0);
}

// Length is in seconds and appears on the clock as hh:mm:ss. For example, 3725 = 1 h 2 min 5 s
// shows "01:02:05".
TEST_F(OptionDlgTest, CuttingLengthOnTheClockAndWhatOkStores) {
    const struct {
        std::int32_t stored;
        const char* shown;
        QTime set;  // invalid: left as shown
        std::int32_t result;
    } cases[] = {
        {3725, "01:02:05", {}, 3725},
        {60, "00:01:00", {}, 60},
        {60, "00:01:00", QTime(0, 0, 0), 1},
        {60, "00:01:00", QTime(23, 59, 59), 86399},
        // From an edited file: what the clock cannot show comes out as its nearest.
        {0, "00:00:01", {}, 1},
        {-20, "00:00:01", {}, 1},
        {86400, "23:59:59", {}, 86399},
        {200000, "23:59:59", {}, 86399},
    };
    // Each case uses a new dialog on the same settings, because every OK overwrites Length.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        settings.Length = c.stored;
        COption dlg(nullptr, settings);
        dlg.show();
        // Stored values outside 1 to 86399 are shown clamped: 0 and -20 become 00:00:01, while
        // 86400 and 200000 become 23:59:59.
        EXPECT_EQ(Picker(dlg)->text(), QString::fromLatin1(c.shown));
        // The date is pinned to 2000-01-01, so only the time of day carries the length.
        EXPECT_EQ(Picker(dlg)->date(), QDate(2000, 1, 1));
        // Setting 00:00:00 stores 1, not 0. A length of zero seconds is never written back.
        if (c.set.isValid()) Picker(dlg)->setTime(c.set);
        Click(dlg, IDOK);
        EXPECT_EQ(settings.Length, c.result);
    }
}

// Each row is a stored triple, the indexes shown for it, an optional channel pick, and what OK
// writes back.
TEST_F(OptionDlgTest, IndexesOutsideTheListsShowWhatTheProgramDoesWithThem) {
    const struct {
        std::int16_t freq, channel, bits;
        int freqShown, channelShown, bitsShown;
        int pickChannel;  // -1: left alone
        std::int16_t freqStored, channelStored, bitsStored;
    } cases[] = {
        // Unknown frequency: automatic; unknown bit rate: the default 128 kbit/s; a channel
        // mode the list lacks counts as stereo.
        {12, 7, 17, 0, 2, 11, -1, 0, 2, 11},
        {-1, -2, -1, 0, 2, 11, -1, 0, 2, 11},
        // Joint stereo and dual channel are kept unless another item is picked.
        {0, 3, 11, 0, 2, 11, -1, 0, 3, 11},
        {0, 4, 11, 0, 2, 11, -1, 0, 4, 11},
        {0, 3, 11, 0, 2, 11, 1, 0, 1, 11},
    };
    // Frequency 12 and bit index 17 lie past the last items, 8 and 16, and so do -1 and -2. They
    // show and store Automatic (0) and 128 kbit/s (11). Channels 3 and 4 show Stereo but go back
    // unchanged unless another item is picked; picking Mono (1) stores 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.freq << "," << c.channel << "," << c.bits);
        settings.Freq = c.freq;
        settings.LameChannel = c.channel;
        settings.LameBits = c.bits;
        // The dialog is never shown here; OK still runs its store step on a hidden dialog.
        COption dlg(nullptr, settings);
        EXPECT_EQ(Combo(dlg, 1088)->currentIndex(), c.freqShown);
        EXPECT_EQ(Combo(dlg, 1089)->currentIndex(), c.channelShown);
        EXPECT_EQ(Combo(dlg, 1090)->currentIndex(), c.bitsShown);
        if (c.pickChannel >= 0) Combo(dlg, 1089)->setCurrentIndex(c.pickChannel);
        Click(dlg, IDOK);
        EXPECT_EQ(settings.Freq, c.freqStored);
        EXPECT_EQ(settings.LameChannel, c.channelStored);
        EXPECT_EQ(settings.LameBits, c.bitsStored);
    }
}

// Each case gives what the picker returns, which button closes the dialog, the folder shown after
// picking, and the exact string stored.
TEST_F(OptionDlgTest, ThePickedFolderIsStoredOnOkWithItsSeparator) {
    std::filesystem::create_directories(dir.path() / "Cuts");
    const QString cuts = Native(dir / "Cuts");
    const QString root = Native(QDir::rootPath());  // "/", or "C:\" on Windows
    const struct {
        const char* name;
        QString picked;  // empty: the picker is cancelled
        bool ok;         // OK, else Cancel
        QString shown;
        std::string stored;
    } cases[] = {
        {"a folder gets the separator", cuts, true, cuts, QString(cuts + QDir::separator()).toStdString()},
        {"the root stays as it is", QDir::rootPath(), true, root, root.toStdString()},
        {"picker cancelled", {}, true, Q(dir / "Out/"), dir / "Out/"},
        {"dialog cancelled after picking", cuts, false, cuts, dir / "Out/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings.DesDir = dir / "Out/";
        QString preselected, title;
        // While the handler is in scope, the browser is not run modally. The lambda gets the
        // configured QFileDialog, records its title and starting folder, and returns a dialog code
        // as if a person had closed it.
        CFolderDialog::ScopedBrowserHandler seam([&](QFileDialog& browser) {
            title = browser.windowTitle();
            preselected = browser.directory().absolutePath();
            // A rejected browse leaves the folder box at the stored "Out/".
            if (c.picked.isEmpty()) return int(QDialog::Rejected);
            // The root has no parent to pick it in: the user opens it and takes it.
            if (c.picked == QDir::rootPath()) browser.setDirectory(c.picked);
            else browser.selectFile(c.picked);
            static_cast<QDialog&>(browser).accept();
            // Returning result() hands the dialog Accepted, set by the accept call above.
            return browser.result();
        });
        // Out must exist for the browser to start in it; the preselected folder is checked against
        // it below.
        std::filesystem::create_directories(dir.path() / "Out");
        COption dlg(nullptr, settings);
        dlg.show();
        Click(dlg, kBrowse);
        EXPECT_EQ(title, QStringLiteral("Specify the Output Folder"));
        EXPECT_EQ(Native(preselected), Native(dir / "Out"));
        EXPECT_EQ(Folder(dlg), c.shown);
        EXPECT_EQ(settings.DesDir, dir / "Out/");  // nothing changes before OK
        // "..." again starts from the stored folder, not the one just picked.
        Click(dlg, kBrowse);
        EXPECT_EQ(Native(preselected), Native(dir / "Out"));
        // OK stores the shown folder with a separator appended, turning "<temp>/Cuts" into
        // "<temp>/Cuts/". The root already ends in one and is stored as shown. Cancel leaves
        // "Out/".
        Click(dlg, c.ok ? IDOK : IDCANCEL);
        EXPECT_EQ(settings.DesDir, c.stored);
    }
}

TEST_F(OptionDlgTest, AFolderTooLongForTheSettingsFileIsRefused) {
    std::filesystem::path deep = dir.path();
    while (deep.string().size() < kMaxDesDirChars + 50) deep /= std::string(200, 'd');
    std::filesystem::create_directories(deep);
    std::vector<MessageBoxRequest> boxes;
    ScopedMessageBoxHandler answers([&](const MessageBoxRequest& r) {
        boxes.push_back(r);
        return kAnswerOk;
    });
    CFolderDialog::ScopedBrowserHandler seam([&](QFileDialog& browser) {
        browser.selectFile(Q(deep.string()));
        static_cast<QDialog&>(browser).accept();
        return browser.result();
    });
    COption dlg(nullptr, settings);
    Click(dlg, kBrowse);
    // The refusal comes while browsing, before OK: one error box, and the folder box keeps the
    // stored folder.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, MessageIcon::Error);
    EXPECT_EQ(Folder(dlg), Q(settings.DesDir));
}

TEST_F(OptionDlgTest, AFolderThatNamesNoUsableFolderIsRefusedAndNothingChanges) {
    // Both an empty folder and a relative one are refused when OK is pressed.
    for (const std::string folder : {"", "Cuts/"}) {
        SCOPED_TRACE(folder);
        settings = Settings{};
        settings.DesDir = folder;
        std::vector<MessageBoxRequest> boxes;
        ScopedMessageBoxHandler answers([&](const MessageBoxRequest& r) {
            boxes.push_back(r);
            return kAnswerOk;
        });
        COption dlg(nullptr, settings);
        dlg.show();
        // A bit rate and a length are changed first so the checks below can show the refusal
        // stored none of them. LameBits stays at the default 11 and Length at 60.
        Combo(dlg, 1090)->setCurrentIndex(3);
        Picker(dlg)->setTime(QTime(0, 5, 0));
        Click(dlg, IDOK);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, QStringLiteral("Invalidate Output Folder!"));
        EXPECT_EQ(boxes[0].icon, MessageIcon::Error);
        // After the refusal the dialog stays open for another try.
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_EQ(settings.LameBits, 11);
        EXPECT_EQ(settings.Length, 60);
        EXPECT_EQ(settings.DesDir, folder);
    }
}

TEST_F(OptionDlgTest, ResetAsksThenRestoresEveryDefaultAndCancelKeepsIt) {
    std::filesystem::create_directories(SettingsFolder());
    const std::string file = SettingsFilePath();
    // Non-default values throughout, so each default checked below is a visible change.
    settings = Settings{dir / "Out/", 3725, 30, 16, 1, 8, 0};
    settings.SplitMode = SplitMode::AtPauses;
    settings.MinPause = 900;
    settings.TrimSilence = 1;
    // No runs first, then Yes. The file is rewritten each round because Yes deletes it.
    for (const int answer : {kAnswerNo, kAnswerYes}) {
        SCOPED_TRACE(answer);
        std::ofstream(file) << "[OUTPUT]\nLength=3725\nTickFreq=30\n[MP3]\nLameBits=16\n";
        std::vector<MessageBoxRequest> boxes;
        ScopedMessageBoxHandler answers([&](const MessageBoxRequest& r) {
            boxes.push_back(r);
            return answer;
        });
        COption dlg(nullptr, settings);
        // Counts settingsReset emissions.
        QSignalSpy resets(&dlg, &COption::settingsReset);
        dlg.show();
        Click(dlg, kReset);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, QStringLiteral("Reset ALL Options, Are You Sure?"));
        EXPECT_EQ(boxes[0].buttons, MessageButtons::YesNo);
        EXPECT_EQ(boxes[0].icon, MessageIcon::Warning);
        EXPECT_TRUE(dlg.isVisible());
        // Answering No keeps the file, emits nothing and leaves both the settings and the clock as
        // they were.
        if (answer == kAnswerNo) {
            EXPECT_TRUE(std::filesystem::exists(file));
            EXPECT_EQ(resets.count(), 0);
            EXPECT_EQ(settings.Length, 3725);
            EXPECT_EQ(Picker(dlg)->text(), QStringLiteral("01:02:05"));
            Click(dlg, IDCANCEL);
            continue;
        }
        // Answering Yes deletes the settings file, emits settingsReset once, and puts every
        // default both into the controls and into settings at once.
        EXPECT_FALSE(std::filesystem::exists(file));
        EXPECT_EQ(resets.count(), 1);
        EXPECT_EQ(Picker(dlg)->text(), QStringLiteral("00:01:00"));
        EXPECT_TRUE(TagsBox(dlg)->isChecked());
        EXPECT_TRUE(Way(dlg, SplitMode::EveryLength)->isChecked());
        EXPECT_EQ(Shown(dlg), Texts({"5", "10", "-40", "300"}));
        EXPECT_FALSE(TrimBox(dlg)->isChecked());
        EXPECT_EQ(Folder(dlg), Q(DefaultOutputFolder()));
        EXPECT_EQ(Combo(dlg, 1088)->currentIndex(), 0);
        EXPECT_EQ(Combo(dlg, 1089)->currentIndex(), 0);
        EXPECT_EQ(Combo(dlg, 1090)->currentText(), QStringLiteral(" 128 kbits per second"));
        // The reset is not undone by Cancel: every default checked below is already in settings.
        Click(dlg, IDCANCEL);
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
        EXPECT_EQ(settings.DesDir, DefaultOutputFolder());
        EXPECT_EQ(settings.Length, 60);
        EXPECT_EQ(settings.TickFreq, 10);
        EXPECT_EQ(settings.LameBits, 11);
        EXPECT_EQ(settings.LameChannel, 0);
        EXPECT_EQ(settings.Freq, 0);
        EXPECT_EQ(settings.Tags, 1);
        EXPECT_EQ(settings.SplitMode, SplitMode::EveryLength);
        EXPECT_EQ(settings.MinPause, 300);
        EXPECT_EQ(settings.TrimSilence, 0);
    }
}

TEST_F(OptionDlgTest, TheTagsCheckBoxRoundTripsThroughTheSettingsFile) {
    std::filesystem::create_directories(SettingsFolder());
    // Only LameBits is written, so Tags loads as its default 1.
    std::ofstream(SettingsFilePath()) << "[MP3]\nLameBits=11\n";
    ASSERT_TRUE(LoadSettings(settings));
    // Both rounds share settings. Round false starts with Tags 1 and turns the box off; round true
    // starts from the 0 it saved and turns it on.
    for (const bool check : {false, true}) {
        SCOPED_TRACE(check);
        {
            COption dlg(nullptr, settings);
            dlg.show();
            EXPECT_EQ(TagsBox(dlg)->isChecked(), !check);  // 1 by default, then as saved
            // Cancel keeps the setting; OK stores the box.
            ClickTagsBox(dlg);
            EXPECT_EQ(TagsBox(dlg)->isChecked(), check);
            Click(dlg, IDCANCEL);
            EXPECT_EQ(settings.Tags, check ? 0 : 1);
        }
        // A second dialog is opened after the cancelled one, because Cancel left Tags as it was.
        COption dlg(nullptr, settings);
        dlg.show();
        ClickTagsBox(dlg);
        ASSERT_EQ(TagsBox(dlg)->isChecked(), check);
        Click(dlg, IDOK);
        // Saving and reloading into fresh defaults shows the value came back from the file, not
        // from memory.
        ASSERT_TRUE(SaveSettings(settings));
        std::ifstream in(SettingsFilePath());
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find(check ? "Tags=1\n" : "Tags=0\n"), std::string::npos) << text;
        // Reset before loading, so a missing key would show up as the default 1 instead of
        // passing.
        settings = Settings{};
        ASSERT_TRUE(LoadSettings(settings));
        EXPECT_EQ(settings.Tags, check ? 1 : 0);
    }
}

// The copy mode: while its box is on, the encoder's controls are disabled and the dialog says
// that the filters and the conversion do not apply; OK stores the box, Cancel does not.
TEST_F(OptionDlgTest, CopyModeDisablesTheEncoderControlsAndSaysWhy) {
    // These are two separate tests of the three combos. "Not all enabled" alone would pass with
    // just one combo disabled.
    const auto encoderEnabled = [](COption& dlg) {
        return Combo(dlg, 1088)->isEnabled() && Combo(dlg, 1089)->isEnabled() && Combo(dlg, 1090)->isEnabled();
    };
    const auto encoderDisabled = [](COption& dlg) {
        return !Combo(dlg, 1088)->isEnabled() && !Combo(dlg, 1089)->isEnabled() && !Combo(dlg, 1090)->isEnabled();
    };
    // The note label is empty while copy mode is off.
    const auto note = [](COption& dlg) { return FindControl<QLabel>(&dlg, 1129)->text(); };
    // The pointer is looked up again for the second dialog, since the first one is destroyed with
    // its block.
    QCheckBox* box = nullptr;
    {
        COption dlg(nullptr, settings);
        dlg.show();
        box = FindControl<QCheckBox>(&dlg, 1128);
        EXPECT_EQ(box->text(), QStringLiteral("Copy the source's audio (no re-encoding)"));
        EXPECT_FALSE(box->isChecked());
        EXPECT_TRUE(encoderEnabled(dlg));
        EXPECT_TRUE(note(dlg).isEmpty());
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
        // WAIT_VERIFY polls, so the combos may be disabled some time after the click.
        WAIT_VERIFY(encoderDisabled(dlg));
        // The combos' labels are disabled together with them.
        for (int label : {1084, 1085, 1086, 1091}) EXPECT_FALSE(FindControl(&dlg, label)->isEnabled()) << label;
        EXPECT_TRUE(note(dlg).contains(QStringLiteral("the filters and the conversion do not apply")))
            << note(dlg).toStdString();
        EXPECT_TRUE(FindControl<QLabel>(&dlg, 1129)->isVisible());
        Click(dlg, IDOK);
        EXPECT_EQ(settings.CopyAudio, 1);
    }
    // This dialog opens with the box on, because the first dialog's OK stored CopyAudio 1.
    COption dlg(nullptr, settings);
    dlg.show();
    box = FindControl<QCheckBox>(&dlg, 1128);
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(encoderDisabled(dlg));
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    WAIT_VERIFY(encoderEnabled(dlg));
    EXPECT_TRUE(note(dlg).isEmpty());
    // Cancel discards the unticked box, so CopyAudio stays 1.
    Click(dlg, IDCANCEL);
    EXPECT_EQ(settings.CopyAudio, 1);
}

TEST_F(OptionDlgTest, WhereToSplitRoundTripsThroughTheSettingsFile) {
    std::filesystem::create_directories(SettingsFolder());
    std::ofstream(SettingsFilePath()) << "[MP3]\nLameBits=11\n";
    // Starts from a file without split keys, so every split value is its default.
    ASSERT_TRUE(LoadSettings(settings));
    {
        // The defaults: every cutting length; the fields show the default pause and nothing
        // but the ways take input.
        COption dlg(nullptr, settings);
        dlg.show();
        EXPECT_TRUE(Way(dlg, SplitMode::EveryLength)->isChecked());
        EXPECT_EQ(Shown(dlg), Texts({"5", "10", "-40", "300"}));
        EXPECT_FALSE(TrimBox(dlg)->isChecked());
        for (int field = 0; field < 4; ++field) EXPECT_FALSE(Field(dlg, field)->isEnabled()) << field;
        EXPECT_FALSE(TrimBox(dlg)->isEnabled());
    }
    // stored lists SplitMode, AdjustWindow, PauseLevel, MinPause, MinLength and TrimSilence as
    // they read back from the file.
    const struct {
        int mode;
        bool enabled[4];  // window, shortest section, level, shortest pause
        const char* typed[4];
        bool trim;
        struct {
            int SplitMode, AdjustWindow, PauseLevel, MinPause, MinLength, TrimSilence;
        } stored;
    } cases[] = {
        {SplitMode::EveryLengthInPauses, {true, false, true, true}, {"12", nullptr, "-35", "450"}, false,
         {1, 12, -35, 450, 10, 0}},
        {SplitMode::AtPauses, {false, true, true, true}, {nullptr, "0", "-90", "10000"}, true,
         {2, 12, -90, 10000, 0, 1}},
        // Back to fixed lengths: the pause settings stay as they were for another time.
        {SplitMode::EveryLength, {false, false, false, false}, {}, true, {0, 12, -90, 10000, 0, 1}},
    };
    // The cases run in order on the same settings. Each starts from what the previous one saved,
    // which is why the third case still expects 12, -90 and 10000.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        COption dlg(nullptr, settings);
        dlg.show();
        QTest::mouseClick(Way(dlg, c.mode), Qt::LeftButton, {}, QPoint(6, Way(dlg, c.mode)->height() / 2));
        ASSERT_TRUE(Way(dlg, c.mode)->isChecked());
        for (int field = 0; field < 4; ++field) {
            EXPECT_EQ(Field(dlg, field)->isEnabled(), c.enabled[field]) << field;
            // Only enabled fields are typed into. The second case keeps AdjustWindow 12 from the
            // first case; the third types nothing.
            if (c.typed[field] != nullptr) Type(dlg, field, QString::fromLatin1(c.typed[field]));
        }
        EXPECT_EQ(TrimBox(dlg)->isEnabled(), c.mode == SplitMode::AtPauses);
        // A split at pauses takes no cutting length.
        EXPECT_EQ(Picker(dlg)->isEnabled(), c.mode != SplitMode::AtPauses);
        // The trim box is clicked only if it takes input and differs. In the third case it is
        // disabled, so TrimSilence 1 is kept.
        if (TrimBox(dlg)->isEnabled() && TrimBox(dlg)->isChecked() != c.trim)
            QTest::mouseClick(TrimBox(dlg), Qt::LeftButton, {}, QPoint(6, TrimBox(dlg)->height() / 2));
        Click(dlg, IDOK);
        ASSERT_EQ(dlg.result(), QDialog::Accepted);
        // Saved and reloaded into fresh defaults, so the checks below read the file.
        ASSERT_TRUE(SaveSettings(settings));
        settings = Settings{};
        ASSERT_TRUE(LoadSettings(settings));
        EXPECT_EQ(settings.SplitMode, c.stored.SplitMode);
        EXPECT_EQ(settings.AdjustWindow, c.stored.AdjustWindow);
        EXPECT_EQ(settings.PauseLevel, c.stored.PauseLevel);
        EXPECT_EQ(settings.MinPause, c.stored.MinPause);
        EXPECT_EQ(settings.MinLength, c.stored.MinLength);
        EXPECT_EQ(settings.TrimSilence, c.stored.TrimSilence);
        // ... and the next opening shows what was stored.
        COption again(nullptr, settings);
        EXPECT_TRUE(Way(again, c.mode)->isChecked());
        // The fields show the stored numbers even for ways that leave some fields disabled.
        EXPECT_EQ(Shown(again), QStringList({QString::number(c.stored.AdjustWindow), QString::number(c.stored.MinLength),
                                             QString::number(c.stored.PauseLevel), QString::number(c.stored.MinPause)}));
        EXPECT_EQ(TrimBox(again)->isChecked(), c.trim);
    }
}

TEST_F(OptionDlgTest, WhereToSplitRefusesNumbersOutOfRangeAndChangesNothing) {
    const struct {
        int mode;
        int field;
        const char* typed;
        const char* refusal;  // nullptr: accepted
        int stored;           // the field's setting after OK
    } cases[] = {
        {SplitMode::EveryLengthInPauses, 0, "0", "The pause window must be a whole number of seconds from 1 to 60.", 0},
        {SplitMode::EveryLengthInPauses, 0, "61", "The pause window must be a whole number of seconds from 1 to 60.", 0},
        {SplitMode::EveryLengthInPauses, 0, "", "The pause window must be a whole number of seconds from 1 to 60.", 0},
        {SplitMode::EveryLengthInPauses, 0, "60", nullptr, 60},
        {SplitMode::AtPauses, 1, "86401", "The shortest section must be a whole number of seconds from 0 to 86400.", 0},
        {SplitMode::AtPauses, 1, "86400", nullptr, 86400},
        {SplitMode::AtPauses, 2, "-91", "The pause level must be a whole number of dBFS from -90 to -10.", 0},
        {SplitMode::AtPauses, 2, "-9", "The pause level must be a whole number of dBFS from -90 to -10.", 0},
        {SplitMode::EveryLengthInPauses, 2, "-", "The pause level must be a whole number of dBFS from -90 to -10.", 0},
        // Letters never get in: the field stays empty and is refused.
        {SplitMode::AtPauses, 3, "abc", "The shortest pause must be a whole number of milliseconds from 10 to 10000.", 0},
        {SplitMode::AtPauses, 3, "9", "The shortest pause must be a whole number of milliseconds from 10 to 10000.", 0},
        {SplitMode::AtPauses, 3, "10", nullptr, 10},
        // A field the chosen way does not use never stands in the way: it keeps the setting.
        {SplitMode::AtPauses, 0, "0", nullptr, 5},
        {SplitMode::EveryLengthInPauses, 1, "99999", nullptr, 10},
        {SplitMode::EveryLength, 2, "-5", nullptr, -40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.field << " '" << c.typed << "'");
        // Fresh defaults per case, so a refused field can be compared with Settings{}.
        settings = Settings{};
        settings.DesDir = dir / "Out/";
        std::vector<MessageBoxRequest> boxes;
        ScopedMessageBoxHandler answers([&](const MessageBoxRequest& r) {
            boxes.push_back(r);
            return kAnswerOk;
        });
        COption dlg(nullptr, settings);
        dlg.show();
        // Five minutes on the clock. An accepted case therefore stores Length 300, while a refused
        // one leaves the default Length.
        Picker(dlg)->setTime(QTime(0, 5, 0));
        Way(dlg, c.mode)->setChecked(true);
        // Typed while the field takes input, then the way chosen again.
        const int typedIn = c.field == 0 ? SplitMode::EveryLengthInPauses : SplitMode::AtPauses;
        Way(dlg, typedIn)->setChecked(true);
        Type(dlg, c.field, QString::fromLatin1(c.typed));
        // The case's own way is chosen last, and may disable the field just typed into. Such a
        // field is then ignored on OK.
        Way(dlg, c.mode)->setChecked(true);
        // Focus is moved away so that the focus check after a refusal shows the dialog put it
        // back.
        Picker(dlg)->setFocus();
        Click(dlg, IDOK);
        // Same order as the Field indexes, so stored[c.field] is the setting of the field under
        // test.
        const int stored[] = {settings.AdjustWindow, settings.MinLength, settings.PauseLevel, settings.MinPause};
        if (c.refusal != nullptr) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, QString::fromLatin1(c.refusal));
            EXPECT_EQ(boxes[0].icon, MessageIcon::Error);
            EXPECT_TRUE(dlg.isVisible());
            EXPECT_NE(dlg.result(), QDialog::Accepted);
            // A refusal puts focus into the field it names.
            EXPECT_EQ(dlg.focusWidget(), Field(dlg, c.field));
            // Nothing of the dialog reached the settings.
            const Settings defaults;
            const int unchanged[] = {defaults.AdjustWindow, defaults.MinLength, defaults.PauseLevel,
                                     defaults.MinPause};
            EXPECT_EQ(settings.Length, defaults.Length);
            EXPECT_EQ(settings.SplitMode, defaults.SplitMode);
            EXPECT_EQ(stored[c.field], unchanged[c.field]);
            continue;
        }
        EXPECT_TRUE(boxes.empty());
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(settings.SplitMode, c.mode);
        EXPECT_EQ(settings.Length, 300);
        // An ignored field keeps its default. For example, AtPauses with window "0" stores 5, and
        // EveryLength with level "-5" stores -40.
        EXPECT_EQ(stored[c.field], c.stored);
    }
}

}  // namespace
}  // namespace snipwell
