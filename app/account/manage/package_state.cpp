/*
 * Offers the document's packages and starts the payment for the one selected. The list is read at
 * once from the document at hand and again after a refresh, and only then is the ICN value
 * published that continueButton depends on. continueButton checks the selection and hands it to
 * pay, which asks the service for a payment address and passes it to the system's opener. Failures
 * in pay end in an alert, and the page key decides where leaving the screen leads.
 */
#include "account/manage/package_state.h"

#include <QPointer>
#include <QVariantMap>

#include "account/manage/manage_rules.h"
#include "shell/fire_and_forget.h"
#include "shell/service_client.h"
#include "shell/ui/busy_overlay.h"
#include "shell/ui/dialog_service.h"
#include "shell/ui/navigator.h"
#include "shell/ui/screens.h"
#include "shell/ui/ui_platform.h"

PackageState::PackageState(ManageContext context, QString pageKey, QObject* parent)
    : QObject(parent), m_ctx(std::move(context)), m_pageKey(std::move(pageKey)) {
    fireAndForget(getConfigs(), "package list");
}

// Returns false, with the members untouched, when the document has no package array.
bool PackageState::readPackages() {
    const auto doc = m_ctx.document();
    if (!doc || !doc->contains("PACKAGES") || !(*doc)["PACKAGES"].is_array())
        return false;
    // Parked here, not in m_icn, so that continueButton does not act on it before the refresh is
    // done.
    m_pendingIcn =
        QString::fromStdString(configdoc::anyAsText(configdoc::section(*doc, "USER"), "ICN"));
    QVariantList list;
    for (const auto& entry : (*doc)["PACKAGES"]) {
        // A malformed entry is skipped without losing the rest of the list.
        if (!entry.is_object())
            continue;
        const auto text = [&entry](const char* key) {
            return entry.contains(key) && entry[key].is_string()
                       ? QString::fromStdString(entry[key].get<std::string>())
                       : QString();
        };
        // Missing texts become empty and a missing price is passed on as null, so an incomplete
        // package is still listed.
        list.append(QVariantMap{
            {QStringLiteral("id"), QString::fromStdString(configdoc::anyAsText(entry, "id"))},
            {QStringLiteral("name"), text("name")},
            {QStringLiteral("description"), text("description")},
            {QStringLiteral("price"),
             manage::formatPrice(entry.contains("price") ? entry["price"] : configdoc::Json())},
            {QStringLiteral("punit"), text("punit")},
        });
    }
    m_packages = list;
    return true;
}

QCoro::Task<void> PackageState::getConfigs() {
    QPointer<PackageState> self(this);
    const ManageContext ctx = m_ctx;
    if (!readPackages())
        co_return;
    emit packagesChanged();
    co_await ctx.services.refresh(QPointer<QObject>(self.data()), false);
    if (!self)
        co_return;
    // The result is not needed: if the new document has no packages, the first list stays.
    self->readPackages();
    self->m_loaded = true;
    emit self->packagesChanged();
    self->m_icn = self->m_pendingIcn;
    emit self->icnChanged();
}

void PackageState::select(const QString& id) {
    m_selectedId = id;
    emit selectionChanged();
}

void PackageState::showAlert(const QString& message) {
    DialogOptions options;
    options.barrierDismissible = true;
    options.slideMs = 850;
    options.blocksBack = false;
    m_ctx.services.dialogs.showMessage(message, m_ctx.tr("Confirm"), ManageContext::errorIcon(), {},
                                       options);
}

void PackageState::continueButton() {
    bool numeric = false;
    // An empty selection or "abc" is not numeric and "0" is below 1, so all three bring the alert;
    // "7" goes on.
    const qlonglong id = m_selectedId.toLongLong(&numeric);
    if (!numeric || id < 1) {
        showAlert(m_ctx.tr("SelectErr"));
        return;
    }
    // Without the service's own payment pages the purchase would go through an app store,
    // which this platform does not have.
    if (m_icn != QLatin1String("I"))
        return;
    fireAndForget(pay(m_selectedId), "payment");
}

// The id is taken by value, so changing the selection during the request does not affect it.
QCoro::Task<void> PackageState::pay(QString selectedId) {
    QPointer<PackageState> self(this);
    const ManageContext ctx = m_ctx;
    BusyScope busy(ctx.services.busy);
    QString message = ctx.tr("MainError");
    try {
        ServiceRequest request;
        request.path = "api/payment";
        request.post = true;
        request.form = {{"selecteditem", selectedId.toStdString()}};
        request.token = TokenMode::Stored;
        const ServiceReply reply = co_await ctx.services.service.send(std::move(request));
        const auto& body = reply.body;
        bool complete = reply.ok();
        // All five must be present as strings. Once one fails, `complete` stays false and the
        // later keys are not read.
        for (const char* key : {"STATUS", "MESSAGE", "PAY_TOKEN", "PAY_URL", "PAY_JSCRIPT"})
            complete = complete && body.contains(key) && body[key].is_string();
        if (complete && body["STATUS"].get<std::string>() == "SUC") {
            // The overlay closes with the scope and the user stays here; a page the desktop
            // cannot open is a failure the user is told about.
            if (co_await ctx.services.platform.openUrl(
                    QString::fromStdString(body["PAY_URL"].get<std::string>())))
                co_return;
        } else if (complete) {
            // The service gave a well-formed refusal, so its own reason replaces the general
            // error.
            message = QString::fromStdString(body["MESSAGE"].get<std::string>());
        }
    } catch (const std::exception&) {
        message = ctx.tr("MainError");
    }
    // Released by hand because the scope would otherwise hold the overlay until after the alert is
    // shown.
    busy.release();
    if (self)
        self->showAlert(message);
}

void PackageState::close() {
    m_ctx.services.busy.hide();
    Navigator& navigator = m_ctx.services.navigator;
    if (m_pageKey == screen::Home) {
        navigator.openOnTop(screen::Home);
        return;
    }
    navigator.pop();
}

void PackageState::willPop() {
    m_ctx.services.busy.hide();
    Navigator& navigator = m_ctx.services.navigator;
    // Read before the pop, which may end this object and m_pageKey with it.
    const bool toHome = m_pageKey == screen::Home;
    navigator.pop();
    if (toHome)
        navigator.openOnTop(screen::Home);
}
