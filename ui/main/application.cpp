#include "ui/main/application.h"

#include <QApplication>

#include "platform/profile_store_qt.h"
#include "ui/main/app_icon.h"
#include "ui/main/main_window.h"
#include "ui/main/single_instance.h"

namespace snipwell {

int CKerfApp::Run() {
    InitInstance();
    return m_nExitCode;
}

bool CKerfApp::InitInstance() {
    SingleInstance instance(QtProfileStore::ExecutableBaseName());
    if (!instance.Acquire()) {
        instance.NotifyRunning();
        m_nExitCode = 0;
        return false;
    }
    // The profile lives under the program's own key ("Snipworks\Snipwell"), the default.
    SetAppProfile(nullptr);
    QApplication::setWindowIcon(AppIcon());

    CKerfDlg dialog;
    QObject::connect(&instance, &SingleInstance::activationRequested, &dialog,
                     [&dialog] { ActivateWindow(&dialog); });
    instance.Listen();
    dialog.exec();
    m_nExitCode = dialog.ExitCode();
    return false;
}

}  // namespace snipwell
