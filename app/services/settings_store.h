// Where the current user's settings are kept: one preference per account, one for the
// anonymous user.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include "models/vo/settings/settings_vo.h"

namespace app {

class SettingsStore {
public:
    SettingsStore() = delete;

    // The preference key of whoever is signed in now (the anonymous key when nobody is).
    static QCoro::Task<QString> currentKey();
    // The current user's settings: nothing stored, or anything unreadable, gives the defaults
    // as a whole. Failures of the preference store itself reach the caller.
    static QCoro::Task<SettingsVO> loadCurrent();
};

}  // namespace app
