#pragma once

#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class QDialog;
class QFont;
class QIcon;
class QWidget;

namespace snipwell {

// The program's dialogs and strings are data (resources/dialogs.json, resources/strings.json,
// compiled in as Qt resources); one builder turns a dialog template into widgets.

// One control of a template. Kinds and their widgets:
//   label    QLabel (styles: right, center, vcenter, notify)
//   icon     QLabel showing icon resource <text>
//   line     QFrame, a sunken horizontal line
//   frame    QFrame, a sunken empty panel (a window's ControlFactory may put its own widget
//            there)
//   groupbox QGroupBox
//   progress QProgressBar, 0 to 100, no text
//   listview QTreeWidget in report style (styles: report, showselalways, nosortheader, border)
//   button   QPushButton (style: default)
//   checkbox QCheckBox with the text beside its box
//   radio    QRadioButton with the text beside its circle; the radio buttons of one dialog
//            are one group (one of them is checked at a time)
//   edit     QLineEdit (styles: center, right, border, autohscroll)
//   combo    QComboBox, a drop-down list
//   datetime QDateTimeEdit showing a time "HH:mm:ss" with up-down arrows (styles: time,
//            updown, right)
//   trackbar CTrackBarCtrl (styles: both, autoticks, enableselrange, tooltips)
//   updown   CUpDownCtrl (styles: setbuddyint, arrowkeys)
// Any kind may carry "disabled".
struct ControlTemplate {
    int id = -1;
    QString kind;
    QString text;
    QRect rect;  // dialog units
    QStringList style;
    bool Has(const QString& flag) const { return style.contains(flag); }
};

struct DialogTemplate {
    int id = 0;
    QString caption;
    QString fontName;  // the font the layout was drawn for; the system's UI font is used
    int fontPoints = 8;
    QSize size;        // client area, dialog units
    QStringList style; // popup, caption, sysmenu, thickframe (resizable), modalframe,
                       // minimizebox, maximizebox, visible
    std::vector<ControlTemplate> controls;
    bool Has(const QString& flag) const { return style.contains(flag); }
};

// The template with that id, or nullptr.
const DialogTemplate* FindDialogTemplate(int id);
std::vector<int> DialogTemplateIds();

// Icon resource id: resources/icons/<id>.svg or .png where the program has compiled it in,
// else the program's window icon.
QIcon LoadIconResource(int id);

// String table entry, cut to maxChars - 1 characters as a buffer of maxChars would hold it;
// nothing when there is no entry with that number.
std::optional<QString> LoadResourceString(int id, int maxChars = 256);

// Dialog units of a font: a horizontal unit is a quarter of the font's average character
// width, a vertical unit an eighth of its height; pixels are rounded to the nearest, halves
// away from zero. The average width is kept exact (not cut to whole pixels): the system
// font's texts are wider for their average than the fonts the layouts were drawn for, and
// the lost fraction would clip them.
struct DialogUnits {
    double baseX = 0;  // average character width of "A".."Z", "a".."z" in pixels
    double baseY = 0;  // character height in pixels
    int X(int dlu) const { return Round(dlu * baseX / 4.0); }
    int Y(int dlu) const { return Round(dlu * baseY / 8.0); }
    QRect ToPixels(const QRect& dlu) const;
    QSize ToPixels(const QSize& dlu) const { return {X(dlu.width()), Y(dlu.height())}; }
    static int Round(double pixels);
};
DialogUnits DialogUnitsFor(const QFont& font);

// Supplies the widget for a control instead of the default one (the window code puts its own
// list control where a template has a list view, for example), or nullptr for the default.
// The builder parents, places and names whatever comes back.
using ControlFactory = std::function<QWidget*(const ControlTemplate&, QWidget* parent)>;

// The default widget of a control template, unplaced.
QWidget* CreateTemplateControl(const ControlTemplate& control, QWidget* parent);

// Fills the dialog from template templateId: caption, window buttons, client size (fixed
// unless the template is resizable) and every control at its place in pixels for the
// dialog's font, carrying its id (control_id.h), in template order (which is the Tab order).
// False, leaving the dialog untouched, when there is no such template.
bool BuildDialog(QDialog* dialog, int templateId, const ControlFactory& factory = {});

}  // namespace snipwell
