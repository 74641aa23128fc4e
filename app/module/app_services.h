#pragma once

#include <QtGlobal>
#include <functional>

class AppLanguage;
class DialogService;
class LocalizationService;
class Navigator;
class PreferenceStore;

// What the screens' state objects reach the world through; tests build one over fakes.
struct AppServices {
    PreferenceStore& store;
    AppLanguage& language;
    LocalizationService& localization;
    Navigator& navigator;
    DialogService& dialogs;
    std::function<qint64()> nowMs;
    std::function<void(int)> exitProcess;
};
