/*
 * Tags widgets with an integer control id, held in a dynamic property and mirrored in the object
 * name, and finds a dialog's descendant by its id. Widgets without a readable id count as
 * kStaticControlId.
 */
#include "ui/framework/control_id.h"

#include <QVariant>

namespace snipwell {

void SetControlId(QWidget* control, int id) {
    if (control == nullptr) return;
    control->setProperty(kControlIdProperty, id);
    control->setObjectName(id == kStaticControlId ? QStringLiteral("ctl_static")
                                                  : QStringLiteral("ctl_%1").arg(id));
}

int ControlId(const QWidget* control) {
    if (control == nullptr) return kStaticControlId;
    bool ok = false;
    const int id = control->property(kControlIdProperty).toInt(&ok);
    return ok ? id : kStaticControlId;
}

QWidget* FindControl(const QWidget* dialog, int id) {
    if (dialog == nullptr) return nullptr;
    const auto matches = [id](const QWidget* w) {
        // The property must exist, so an untagged widget never matches kStaticControlId.
        return w->property(kControlIdProperty).isValid() && ControlId(w) == id;
    };
    // Direct children are searched first, so one of them wins over a deeper widget with the same
    // id.
    for (QWidget* child : dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (matches(child)) return child;
    for (QWidget* child : dialog->findChildren<QWidget*>())
        if (matches(child)) return child;
    return nullptr;
}

}  // namespace snipwell
