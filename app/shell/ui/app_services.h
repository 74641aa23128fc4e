#pragma once

#include <QCoroTask>
#include <QStringList>
#include <QtGlobal>
#include <functional>

class AppLanguage;
class BusyOverlay;
class ClientIdentity;
class DialogService;
class LocalizationService;
class Navigator;
class PreferenceStore;
class ServiceClient;
class UiPlatform;

// What the screens' state objects reach the world through; the module's entry point builds the
// real one, tests build one over fakes (tests/support/app_fixture.h). There is no other global
// state: a screen holds a copy of this and nothing else. The layers above add their own services
// on top (connection/connection_services.h: the bridge to the host and the latency runs).
struct AppServices {
    PreferenceStore& store;
    AppLanguage& language;
    LocalizationService& localization;
    Navigator& navigator;
    DialogService& dialogs;
    BusyOverlay& busy;
    ServiceClient& service;
    ClientIdentity& identity;
    UiPlatform& platform;
    // Wall clock in milliseconds since the epoch.
    std::function<qint64()> nowMs;
    // Resumes after `ms` milliseconds on the UI thread.
    std::function<QCoro::Task<void>(qint64 ms)> delay;
    // Ends the program with the given code.
    std::function<void(int)> exitProcess;
    // The program's command line (for example the --bootstrap-url entries).
    QStringList arguments;
};
