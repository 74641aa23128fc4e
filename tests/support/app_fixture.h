#pragma once

// Every service a screen's state object uses, built over a throwaway preference folder, the real
// translation files, a fake desktop and a recording host behind a real bridge channel. The clock
// is a number the test moves; `delay` either waits for real or moves the clock and resumes on the
// next turn of the event loop, so minute-long waits run in milliseconds.

#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <optional>
#include <vector>

#include "binary_messenger.h"
#include "bridge_fixture.h"
#include "connection/connection_services.h"
#include "connection/ping_config.h"
#include "connection/vpn_manager.h"
#include "shell/app_language.h"
#include "shell/client_identity.h"
#include "shell/localization_service.h"
#include "shell/preference_store.h"
#include "shell/service_client.h"
#include "shell/ui/busy_overlay.h"
#include "shell/ui/dialog_service.h"
#include "shell/ui/navigator.h"
#include "shell/ui/ui_platform.h"

// The desktop as a test sees it: every call is recorded, answers are set by the test.
class FakePlatform final : public UiPlatform {
public:
    bool network = true;
    QStringList interfaces{QStringLiteral("lo"), QStringLiteral("eth0")};
    bool openSucceeds = true;
    QStringList opened;
    QStringList copied;
    int hides = 0;
    bool active = false;

    QCoro::Task<bool> hasNetwork() override { co_return network; }
    QStringList activeInterfaceNames() override { return interfaces; }
    QCoro::Task<bool> openUrl(QString url) override {
        opened.append(url);
        co_return openSucceeds;
    }
    void copyText(const QString& text) override { copied.append(text); }
    QCoro::Task<void> hideWindow() override {
        ++hides;
        co_return;
    }
    bool windowActive() override { return active; }
};

class FixedIdSource final : public DeviceIdSource {
public:
    explicit FixedIdSource(std::string id) : m_id(std::move(id)) {}
    // An empty identifier stands for a host that cannot give one.
    QCoro::Task<std::string> hostDeviceId() override {
        if (m_id.empty())
            throw std::runtime_error("no device identifier");
        co_return m_id;
    }
    std::string m_id;
};

struct AppFixture {
    struct Options {
        // Extra trust anchors for the service client (a TestTls CA).
        QList<QSslCertificate> caCertificates;
        std::string deviceId = "TEST-DEVICE-0001";
        QString locale = QStringLiteral("en_US");
        // Waits really pass when true; otherwise `delay` moves the clock.
        bool realDelays = false;
        QStringList arguments;
        // Time-outs and limits of the transport (its trust anchors come from caCertificates).
        TransportOptions transport;
    };

    explicit AppFixture(Options options);
    AppFixture() : AppFixture(Options{}) {}
    ~AppFixture();

    ConnectionServices services();
    QCoro::Task<void> delayFor(qint64 ms);

    QTemporaryDir dir;
    std::unique_ptr<PreferenceStore> store;
    AppLanguage language;
    LocalizationService localization;
    Navigator navigator;
    DialogService dialogs;
    BusyOverlay busy;
    FakePlatform platform;
    viewhost::QueuedMessenger messenger;
    RecordingHost host{messenger};
    FixedIdSource idSource;
    std::unique_ptr<ClientIdentity> identity;
    std::unique_ptr<ServiceClient> service;
    std::unique_ptr<VpnManager> vpn;
    std::unique_ptr<PingConfig> ping;

    qint64 now = 1'800'000'000'000;  // a fixed wall-clock instant (2027)
    std::vector<qint64> delays;      // every delay asked for, in order
    std::optional<int> exitCode;
    bool realDelays;
    QStringList arguments;
    // Fresh for every fixture: no test sees another's retries or last report.
    ProcessCounters counters;
    // The services' refresh: the program's own over these services unless a test sets one.
    RefreshFn refresh;
};
