#pragma once

#include <QWidget>

namespace snipwell {

// Dialog control ids. Every control of a built dialog carries its id as the property
// "controlId" and as its object name ("ctl_1003"; "ctl_static" for the unnamed id -1), so
// that window code, layout code and tests address controls the same way.
inline constexpr int kStaticControlId = -1;
// The dialog's standard buttons (the Windows headers define the same values as macros).
#ifndef IDOK
inline constexpr int IDOK = 1;
#endif
#ifndef IDCANCEL
inline constexpr int IDCANCEL = 2;
#endif

inline constexpr char kControlIdProperty[] = "controlId";

void SetControlId(QWidget* control, int id);
// The control's id; kStaticControlId for a widget that carries none.
int ControlId(const QWidget* control);
// The first control below dialog (children first, then deeper descendants) with that id;
// nullptr when there is none.
QWidget* FindControl(const QWidget* dialog, int id);

template <class T>
T* FindControl(const QWidget* dialog, int id) {
    return qobject_cast<T*>(FindControl(dialog, id));
}

}  // namespace snipwell
