/*
 * Loads the dialog and string tables once from JSON resources into function-local static maps, and
 * turns a dialog template into Qt widgets. BuildDialog looks up a template, sets the window flags
 * and caption, then asks the optional factory or CreateTemplateControl for each control's widget.
 * It tags each widget with its id and places it by converting dialog units to pixels with
 * DialogUnits measured from the dialog's own font. A missing or broken resource only logs a
 * warning and leaves its table empty, so lookups then give nullptr or nothing.
 */
#include "ui/framework/dialog_template.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include <climits>
#include <cmath>
#include <cstdint>
#include <map>

#include "ui/framework/common_controls.h"
#include "ui/framework/control_id.h"
#include "ui/framework/readable_text.h"

namespace snipwell {
namespace {

// Gives an empty object both when the file cannot be opened and when its content is not a JSON
// object. Callers then see no dialogs or strings rather than an error.
QJsonObject LoadJson(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("Resource %s is missing", qUtf8Printable(path));
        return {};
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        qWarning("Resource %s is not valid JSON: %s", qUtf8Printable(path),
                 qUtf8Printable(error.errorString()));
        return {};
    }
    return document.object();
}

QStringList ToStringList(const QJsonValue& value) {
    QStringList list;
    for (const QJsonValue& item : value.toArray()) list << item.toString();
    return list;
}

// A rect is [x, y, width, height] in dialog units. Any other length gives an empty QRect, which
// ToPixels turns into a zero-size widget at the origin.
QRect ToRect(const QJsonValue& value) {
    const QJsonArray a = value.toArray();
    if (a.size() != 4) return {};
    return {a[0].toInt(), a[1].toInt(), a[2].toInt(), a[3].toInt()};
}

// Absent fields fall back to defaults: 8 points when the font has no numeric size, and
// kStaticControlId for a control without an id. A later dialog with the same id replaces an
// earlier one, because the map is assigned by id.
std::map<int, DialogTemplate> ParseDialogs(const QJsonObject& root) {
    std::map<int, DialogTemplate> dialogs;
    for (const QJsonValue& value : root.value(QStringLiteral("dialogs")).toArray()) {
        const QJsonObject d = value.toObject();
        DialogTemplate t;
        t.id = d.value(QStringLiteral("id")).toInt();
        t.caption = d.value(QStringLiteral("caption")).toString();
        const QJsonArray font = d.value(QStringLiteral("font")).toArray();
        t.fontName = font.at(0).toString();
        t.fontPoints = font.at(1).toInt(8);
        const QJsonArray size = d.value(QStringLiteral("size")).toArray();
        t.size = QSize(size.at(0).toInt(), size.at(1).toInt());
        t.style = ToStringList(d.value(QStringLiteral("style")));
        for (const QJsonValue& c : d.value(QStringLiteral("controls")).toArray()) {
            const QJsonObject o = c.toObject();
            ControlTemplate control;
            control.id = o.value(QStringLiteral("id")).toInt(kStaticControlId);
            control.kind = o.value(QStringLiteral("kind")).toString();
            control.text = o.value(QStringLiteral("text")).toString();
            control.rect = ToRect(o.value(QStringLiteral("rect")));
            control.style = ToStringList(o.value(QStringLiteral("style")));
            t.controls.push_back(std::move(control));
        }
        dialogs[t.id] = std::move(t);
    }
    return dialogs;
}

// The file is parsed on the first call only. C++ runs a function-local static's initialisation
// once even when threads race, and every later call shares the same map.
const std::map<int, DialogTemplate>& Dialogs() {
    static const std::map<int, DialogTemplate> s_dialogs =
        ParseDialogs(LoadJson(QStringLiteral(":/resources/dialogs.json")));
    return s_dialogs;
}

// Keys of the "strings" object are decimal ids. A key that does not parse as an int is skipped:
// "12" is kept, "ok" is dropped.
const std::map<int, QString>& Strings() {
    static const std::map<int, QString> s_strings = [] {
        std::map<int, QString> strings;
        const QJsonObject table =
            LoadJson(QStringLiteral(":/resources/strings.json")).value(QStringLiteral("strings")).toObject();
        for (auto it = table.begin(); it != table.end(); ++it) {
            bool ok = false;
            const int id = it.key().toInt(&ok);
            if (ok) strings[id] = it.value().toString();
        }
        return strings;
    }();
    return s_strings;
}

// "right" wins over "center" when a control carries both; with neither, the text is left-aligned.
Qt::Alignment HorizontalAlignment(const ControlTemplate& control) {
    if (control.Has(QStringLiteral("right"))) return Qt::AlignRight;
    if (control.Has(QStringLiteral("center"))) return Qt::AlignHCenter;
    return Qt::AlignLeft;
}

// Plain text, so that a "<" or "&" in a template text is shown as written rather than read as
// markup.
QWidget* CreateLabel(const ControlTemplate& control, QWidget* parent) {
    auto* label = new QLabel(control.text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(HorizontalAlignment(control) |
                        (control.Has(QStringLiteral("vcenter")) ? Qt::AlignVCenter : Qt::AlignTop));
    return label;
}

// The list starts with no columns; the window code or a factory adds them. Header clicks stay
// enabled unless the template says "nosortheader".
QWidget* CreateListView(const ControlTemplate& control, QWidget* parent) {
    auto* list = new QTreeWidget(parent);
    list->setColumnCount(0);
    list->setRootIsDecorated(false);
    list->setItemsExpandable(false);
    list->setUniformRowHeights(true);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->header()->setSectionsClickable(!control.Has(QStringLiteral("nosortheader")));
    return list;
}

}  // namespace

const DialogTemplate* FindDialogTemplate(int id) {
    const auto& dialogs = Dialogs();
    const auto it = dialogs.find(id);
    return it == dialogs.end() ? nullptr : &it->second;
}

// Ascending, because the ids come from a std::map.
std::vector<int> DialogTemplateIds() {
    std::vector<int> ids;
    for (const auto& [id, dialog] : Dialogs()) ids.push_back(id);
    return ids;
}

// An SVG of that number is preferred. Otherwise every PNG in the folder named after the id is
// added as one size of the icon. When neither yields anything, the application's window icon
// stands in.
QIcon LoadIconResource(int id) {
    const QString base = QStringLiteral(":/resources/icons/%1").arg(id);
    if (QFile::exists(base + QStringLiteral(".svg"))) return QIcon(base + QStringLiteral(".svg"));
    // Where there is no SVG engine (the Windows build) an icon is a folder of PNGs, one per size.
    const QDir sizes(base);
    QIcon icon;
    for (const QString& name : sizes.entryList({QStringLiteral("*.png")}, QDir::Files)) {
        icon.addFile(sizes.filePath(name));
    }
    return icon.isNull() ? QApplication::windowIcon() : icon;
}

// A maxChars of 0 or less gives nothing, even for an existing entry. Otherwise at most maxChars -
// 1 characters come back, so 256 keeps 255.
std::optional<QString> LoadResourceString(int id, int maxChars) {
    const auto& strings = Strings();
    const auto it = strings.find(id);
    if (it == strings.end() || maxChars <= 0) return std::nullopt;
    return it->second.left(maxChars - 1);
}

// Halves go away from zero: 2.5 becomes floor(3.0) = 3, and -2.5 becomes ceil(-3.0) = -3. Results
// beyond int's range are clamped before the cast.
int DialogUnits::Round(double pixels) {
    const double rounded = pixels < 0 ? std::ceil(pixels - 0.5) : std::floor(pixels + 0.5);
    if (rounded >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (rounded <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(rounded);
}

// Both edges are converted and the width is taken as their difference, so two controls whose
// dialog-unit edges meet also meet in pixels. With baseX 6.5 and x 3, width 5: left is
// Round(4.875) = 5, right is Round(13) = 13, so the width is 8.
QRect DialogUnits::ToPixels(const QRect& dlu) const {
    const int left = X(dlu.x());
    const int top = Y(dlu.y());
    const int right = X(dlu.x() + dlu.width());
    const int bottom = Y(dlu.y() + dlu.height());
    return {left, top, right - left, bottom - top};
}

// The average advance over all 52 letters is kept as a double. An advance of 338 px gives baseX
// 6.5, so X(4) = Round(6.5) = 7. A font height of 16 gives Y(8) = 16.
DialogUnits DialogUnitsFor(const QFont& font) {
    const QFontMetricsF metrics(font);
    static const QString kAlphabet =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    DialogUnits units;
    units.baseX = metrics.horizontalAdvance(kAlphabet) / 52.0;
    units.baseY = metrics.height();
    return units;
}

// Picks the widget by the kind string. An unknown kind is logged and gets a blank QWidget, so the
// builder still places a widget carrying the control's id.
QWidget* CreateTemplateControl(const ControlTemplate& control, QWidget* parent) {
    const QString& kind = control.kind;
    if (kind == QStringLiteral("label")) return CreateLabel(control, parent);
    if (kind == QStringLiteral("icon")) {
        auto* label = new QLabel(parent);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // The template text holds the icon's resource number; text that is not a number gives 0.
        // The number is kept as the "iconResource" property even when no pixmap is found.
        const QIcon icon = LoadIconResource(control.text.toInt());
        label->setProperty("iconResource", control.text.toInt());
        if (!icon.isNull()) label->setPixmap(icon.pixmap(32, 32));
        return label;
    }
    if (kind == QStringLiteral("line")) {
        auto* line = new QFrame(parent);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        return line;
    }
    if (kind == QStringLiteral("frame")) {
        auto* frame = new QFrame(parent);
        frame->setFrameShape(QFrame::StyledPanel);
        frame->setFrameShadow(QFrame::Sunken);
        return frame;
    }
    if (kind == QStringLiteral("groupbox")) return new QGroupBox(control.text, parent);
    if (kind == QStringLiteral("progress")) {
        auto* bar = new QProgressBar(parent);
        bar->setRange(0, 100);
        bar->setValue(0);
        bar->setTextVisible(false);
        return bar;
    }
    if (kind == QStringLiteral("listview")) return CreateListView(control, parent);
    if (kind == QStringLiteral("button")) {
        auto* button = new QPushButton(control.text, parent);
        if (control.Has(QStringLiteral("default"))) button->setDefault(true);
        return button;
    }
    if (kind == QStringLiteral("checkbox")) return new QCheckBox(control.text, parent);
    if (kind == QStringLiteral("radio")) return new QRadioButton(control.text, parent);
    if (kind == QStringLiteral("edit")) {
        auto* edit = new QLineEdit(control.text, parent);
        edit->setAlignment(HorizontalAlignment(control) | Qt::AlignVCenter);
        return edit;
    }
    if (kind == QStringLiteral("combo")) return new QComboBox(parent);
    if (kind == QStringLiteral("datetime")) {
        // A fixed start value, so the picker holds a valid date and time before the window sets
        // its own.
        auto* picker = new QDateTimeEdit(QDateTime(QDate(2000, 1, 1), QTime(0, 0)), parent);
        if (control.Has(QStringLiteral("time"))) picker->setDisplayFormat(QStringLiteral("HH:mm:ss"));
        picker->setAlignment(HorizontalAlignment(control) | Qt::AlignVCenter);
        picker->setButtonSymbols(control.Has(QStringLiteral("updown")) ? QAbstractSpinBox::UpDownArrows
                                                                       : QAbstractSpinBox::NoButtons);
        return picker;
    }
    if (kind == QStringLiteral("trackbar")) {
        auto* trackbar = new CTrackBarCtrl(parent);
        trackbar->setTickPosition(control.Has(QStringLiteral("both")) ? QSlider::TicksBothSides
                                                                      : QSlider::TicksBelow);
        // "autoticks" draws a tick at every step; without it the interval is 0.
        trackbar->setTickInterval(control.Has(QStringLiteral("autoticks")) ? 1 : 0);
        trackbar->SetSelectionEnabled(control.Has(QStringLiteral("enableselrange")));
        return trackbar;
    }
    if (kind == QStringLiteral("updown")) {
        auto* updown = new CUpDownCtrl(parent);
        updown->SetBuddyInt(control.Has(QStringLiteral("setbuddyint")));
        updown->SetArrowKeys(control.Has(QStringLiteral("arrowkeys")));
        return updown;
    }
    // The kind is logged with the control's id so that a typo in dialogs.json can be found.
    qWarning("Dialog control %d has the unknown kind \"%s\"", control.id, qUtf8Printable(kind));
    return new QWidget(parent);
}

// Returns false before anything about the dialog is changed, when the dialog is null or the id is
// unknown.
bool BuildDialog(QDialog* dialog, int templateId, const ControlFactory& factory) {
    const DialogTemplate* t = FindDialogTemplate(templateId);
    if (dialog == nullptr || t == nullptr) return false;

    const bool resizable = t->Has(QStringLiteral("thickframe"));
    // "minimizebox" makes the dialog a top-level Qt::Window instead of a Qt::Dialog.
    // CustomizeWindowHint means that only the hints added below decide which title-bar buttons
    // appear.
    Qt::WindowFlags flags = t->Has(QStringLiteral("minimizebox")) ? Qt::Window : Qt::Dialog;
    flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (t->Has(QStringLiteral("sysmenu")))
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (t->Has(QStringLiteral("minimizebox"))) flags |= Qt::WindowMinimizeButtonHint;
    if (t->Has(QStringLiteral("maximizebox"))) flags |= Qt::WindowMaximizeButtonHint;
    dialog->setWindowFlags(flags);
    dialog->setWindowTitle(t->caption);
    dialog->setSizeGripEnabled(false);  // resizable windows bring their own grip

    // Units are measured once, from the dialog's font at build time; a later font change does not
    // move the controls.
    const DialogUnits units = DialogUnitsFor(dialog->font());
    for (const ControlTemplate& control : t->controls) {
        // A factory may return nullptr to get the default widget. A widget it parented elsewhere
        // is moved under the dialog, so every control is a child of it.
        QWidget* widget = factory ? factory(control, dialog) : nullptr;
        if (widget == nullptr) widget = CreateTemplateControl(control, dialog);
        if (widget->parentWidget() != dialog) widget->setParent(dialog);
        SetControlId(widget, control.id);
        widget->setGeometry(units.ToPixels(control.rect));
        // The readable colour is computed after setEnabled(false), from the disabled palette the
        // edit then has.
        if (control.Has(QStringLiteral("disabled"))) {
            widget->setEnabled(false);
            // A disabled edit box still shows a text to read.
            if (control.kind == QStringLiteral("edit")) KeepDisabledTextReadable(widget);
        }
    }

    // The client size stays fixed unless the template has "thickframe".
    const QSize client = units.ToPixels(t->size);
    if (resizable) {
        dialog->resize(client);
    } else {
        dialog->setFixedSize(client);
    }
    return true;
}

}  // namespace snipwell
