/*
 * Builds the shared setup for the report list tests: ReportFixture creates a TestReport with eight
 * file-list columns, shows it and sends its notifications to a NotifyRecorder. Add fills one row
 * the way the main window does and keeps each FileRecord it hands to InsertRow in records, so the
 * list's pointer stays valid for the whole test. NotifyRecorder turns the sorted and cell-edited
 * events into plain structs, and can run onEdited inside the cell-edited event while the list is
 * still handling it. SectionCentre and CellCentre read the current geometry, so they give correct
 * points only once the list is shown and laid out.
 */
#pragma once

// A CReportCtrl set up like the main window's file list, on screen (offscreen platform), with
// a notify window that records what the list tells it.

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QObject>
#include <QTest>

#include <functional>
#include <ostream>
#include <memory>
#include <vector>

#include "engine/file_record.h"
#include "ui/framework/report_ctrl.h"
#include "ui/framework/report_header.h"

// Readable QString values in test failure messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace snipwell::test {

// Records the list's messages; onEdited runs inside the (synchronous) cell-edited message.
class NotifyRecorder : public QObject {
public:
    struct Sorted {
        int column;
        bool ascending;
    };
    struct Edited {
        int row;
        int column;
        bool stillEditing;  // the list still named the cell while the message was handled
        int editRow;
        QString cellText;
    };
    std::vector<Sorted> sorted;
    std::vector<Edited> edited;
    std::function<void(const ReportCellEditedEvent&)> onEdited;

    // Matches the list's custom event ids by casting them to QEvent::Type and returns true for
    // both, so the base handler never sees them; any other event goes to QObject::event.
    bool event(QEvent* e) override {
        if (e->type() == static_cast<QEvent::Type>(WM_REPORT_SORTED)) {
            const auto* s = static_cast<ReportSortedEvent*>(e);
            sorted.push_back({s->column(), s->ascending()});
            return true;
        }
        if (e->type() == static_cast<QEvent::Type>(WM_REPORT_CELLEDITED)) {
            const auto* c = static_cast<ReportCellEditedEvent*>(e);
            CReportCtrl* list = c->list();
            // The edit state and cell text are read during the event, so stillEditing and cellText
            // show what the list looked like while its message was being handled, not afterwards.
            edited.push_back({c->row(), c->column(), list->IsEditingCell(), list->EditRow(),
                              list->GetCellText(c->row(), c->column())});
            // Runs after the record is taken, so edited holds the text from before anything
            // onEdited changes.
            if (onEdited) onEdited(*c);
            return true;
        }
        return QObject::event(e);
    }
};

// The list with its overridable handlers reachable from the tests.
class TestReport : public CReportCtrl {
public:
    using CReportCtrl::HandleContextMenu;
    using CReportCtrl::HandleHeaderDividerDblClick;
};

// One row's input for Add; invalid becomes the record's invalid flag as 1 or 0.
struct FileRow {
    const char* name;
    double sizeMB;
    const char* modified;
    int rate;
    unsigned channels;
    bool invalid = false;
};

class ReportFixture : public ::testing::Test {
protected:
    void SetUp() override {
        list = std::make_unique<TestReport>();
        // 900 pixels is wider than the 842 that the eight column widths add up to, so every column
        // starts fully in view.
        list->resize(900, 320);
        const struct {
            const char* title;
            int format;
            int width;
        } columns[] = {{"Name", kFormatLeft, 150},      {"Path", kFormatLeft, 150},
                       {"Type", kFormatRight, 65},      {"Size(MB)", kFormatRight, 85},
                       {"Last Modified", kFormatRight, 120}, {"Duration", kFormatRight, 88},
                       {"Frequency", kFormatRight, 96}, {"Channel", kFormatRight, 88}};
        // Columns go in at indexes 0 to 7, so logical index, title order and the widths the tests
        // expect (150, 120, 88 and so on) all match this table.
        for (int c = 0; c < 8; ++c)
            list->InsertReportColumn(c, QString::fromLatin1(columns[c].title), columns[c].format, columns[c].width);
        list->SortKeys() = {{0, 1}};
        list->SetNotifyWindow(&notify);
        list->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(list.get()));
    }

    // Appends a row filled as the main window fills it.
    int Add(const FileRow& f) {
        auto record = std::make_unique<FileRecord>();
        record->invalid = f.invalid ? 1 : 0;
        record->sizeMB = f.sizeMB;
        record->rate = f.rate;
        record->channels = f.channels;
        // Inserting at the current row count appends; the returned index addresses the row's other
        // cells.
        const int row = list->InsertRow(list->GetRowCount(), QString::fromUtf8(f.name), record.get());
        list->SetCellText(row, 1, QStringLiteral("/music/"));
        list->SetCellText(row, 2, QStringLiteral("MP3"));
        // Two decimals turn 1.25 into "1.25" and 12.5 into "12.50", the texts the column tests
        // measure and compare.
        list->SetCellNumber(row, 3, f.sizeMB, 2);
        list->SetCellText(row, 4, QString::fromLatin1(f.modified));
        list->SetCellText(row, 5, QStringLiteral("00:03:00"));
        list->SetCellText(row, 6, QString::number(f.rate) + QStringLiteral(" Hz"));
        // Only 1 channel shows "Mono"; any other count shows "Stereo".
        list->SetCellText(row, 7, f.channels == 1 ? QStringLiteral("Mono") : QStringLiteral("Stereo"));
        records.push_back(std::move(record));
        return row;
    }

    std::vector<QString> Names() const {
        std::vector<QString> names;
        for (int r = 0; r < list->GetRowCount(); ++r) names.push_back(list->GetCellText(r, 0));
        return names;
    }

    QPoint SectionCentre(int column) const {
        QHeaderView* header = list->header();
        // sectionViewportPosition allows for horizontal scrolling, so the point lands on the
        // section where it is actually drawn; y is the middle of the header.
        return {header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2};
    }

    void ClickHeader(int column) {
        QTest::mouseClick(list->header()->viewport(), Qt::LeftButton, {}, SectionCentre(column));
    }

    QPoint CellCentre(int row, int column) const {
        return list->visualRect(list->model()->index(row, column)).center();
    }

    // Members are destroyed in reverse order, so list goes before records and notify and never
    // outlives the records or recorder it points to.
    NotifyRecorder notify;
    std::vector<std::unique_ptr<FileRecord>> records;
    std::unique_ptr<TestReport> list;
};

inline std::vector<QString> Strings(std::initializer_list<const char*> texts) {
    std::vector<QString> result;
    for (const char* t : texts) result.push_back(QString::fromUtf8(t));
    return result;
}

}  // namespace snipwell::test
