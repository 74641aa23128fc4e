#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <cstdint>
#include <functional>
#include <optional>

class AppLanguage;
class BusyOverlay;
class ClientIdentity;
class DialogService;
class LocalizationService;
class Navigator;
class PreferenceStore;
class ServiceClient;
class UiPlatform;

// The configuration refresh every screen calls: (calling screen, force) -> a new document was
// stored. When the screen is gone after a wait, nothing more happens.
using RefreshFn = std::function<QCoro::Task<bool>(QPointer<QObject> screen, bool force)>;

// Counts that last for the whole run of the program rather than one screen: owned by the module
// (a test fixture owns its own, so every test starts from fresh counts).
struct ProcessCounters {
    // Forced refreshes of the home screen that failed in a row.
    int homeUpdateRetries = 0;
    // The trial end (its `TEST_TIME`) for which the home screen already forced a refresh.
    std::optional<int64_t> trialEndRefreshed;
    // Repetitions of the refresh after a sign-in and after a sign-up.
    int signinRefreshRetries = 0;
    int signupRefreshRetries = 0;
    // The last status report that was sent and how many reports failed in a row since.
    QString lastStatus;
    QString lastServerId;
    int statusFailures = 0;
};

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
    ProcessCounters& counters;
    // The one configuration refresh of the program; whoever builds the services (the module's
    // entry point, a test fixture) sets it, as the code that fetches documents lives above.
    RefreshFn refresh;
};
