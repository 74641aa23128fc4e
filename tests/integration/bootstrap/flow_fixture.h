/*
 * Prepares a client for start-up tests: at() builds its options, the constructor registers the
 * screens, and openSplash() sets start-up going. Results are then read from the store through the
 * small accessors. fault() only builds a request body; the test has to post it to the service's
 * control address itself.
 */
#pragma once

// The start-up screens over the shared app fixture, pointed at a development service. The
// screens of other areas that start-up leads to are stand-ins here: a test only sees that the
// navigator was asked for them.

#include <QSignalSpy>
#include <QUrl>

#include "app_fixture.h"
#include "bootstrap/bootstrap_screens.h"
#include "devservice_fixture.h"
#include "shell/config_document.h"
#include "shell/filter.h"
#include "shell/preference_store.h"
#include "shell/ui/navigator.h"

struct Flow : AppFixture {
    explicit Flow(Options options) : AppFixture(std::move(options)) {
        registerBootstrapScreens(services());
        for (const char* name : {"Home", "Signin", "Signup"})
            navigator.registerScreen(QString::fromLatin1(name), QUrl("qrc:/stand-in.qml"),
                                     [](const QVariantMap&) { return new QObject; });
    }

    // The program name comes first, then one option and value pair for each URL in list order; an
    // empty list adds none.
    static Options at(const TestTls& tls, const QStringList& bootstrapUrls,
                      std::string deviceId = "TEST-DEVICE-0001") {
        Options options;
        options.caCertificates = {tls.ca()};
        options.deviceId = std::move(deviceId);
        options.arguments = {QStringLiteral("Tovren")};
        for (const QString& url : bootstrapUrls)
            options.arguments << QStringLiteral("--bootstrap-url") << url;
        return options;
    }

    void openSplash() { navigator.replaceAll(QStringLiteral("SplashScreen")); }
    std::optional<configdoc::Json> document() const { return configdoc::read(*store); }
    std::string text(const char* key) const { return store->getString(key).value_or(""); }
    // A missing key reads as 0, just like a stored 0.
    int64_t stamp(const char* key) const { return store->getInt(key).value_or(0); }
};

inline nlohmann::ordered_json fault(const QString& path, const std::string& kind, int times = -1,
                                    int status = 0) {
    nlohmann::ordered_json body{{"path", path.toStdString()}, {"kind", kind}};
    // Unset values are left out: fault("api", "status", -1, 500) yields path, kind and status 500
    // without "times".
    if (times > 0)
        body["times"] = times;
    if (status)
        body["status"] = status;
    return body;
}
