/*
 * Edits the account's e-mail address and password. Loading the configuration fills the shown
 * values and decides whether the address can be edited; submit() then validates the fields,
 * answers an empty form with a dialog, and otherwise starts the request. A successful reply brings
 * a new token, which must be stored before the change is reported as done. Confirming that dialog
 * refreshes the configuration and opens the menu.
 */
#include "account/manage/edit_account_state.h"

#include <QPointer>

#include "shell/fire_and_forget.h"
#include "shell/preference_store.h"
#include "shell/service_client.h"
#include "shell/ui/busy_overlay.h"
#include "shell/ui/dialog_service.h"
#include "shell/ui/navigator.h"
#include "shell/ui/screens.h"

EditAccountState::EditAccountState(ManageContext context, QObject* parent)
    : QObject(parent), m_ctx(std::move(context)) {
    getConfigs();
}

void EditAccountState::getConfigs() {
    const auto doc = m_ctx.document();
    if (!doc)
        return;
    const auto& user = configdoc::section(*doc, "USER");
    m_userName = QString::fromStdString(configdoc::text(user, "USERNAME"));
    m_email = QString::fromStdString(configdoc::anyAsText(user, "E"));
    m_emailVerified = QString::fromStdString(configdoc::anyAsText(user, "EV"));
    emit configsChanged();
    // Offers an unverified address for editing. emailVerified() reads m_emailVerified, so this has
    // to follow the assignments above. A later call replaces whatever was typed in the e-mail
    // field.
    if (!emailVerified() && !m_email.isEmpty()) {
        m_emailField = m_email;
        emit fieldsChanged();
    }
}

void EditAccountState::setFields(const QString& email, const QString& password,
                                 const QString& repeat) {
    m_emailField = email;
    m_password = password;
    m_repeat = repeat;
    emit fieldsChanged();
}

void EditAccountState::submit() {
    // A verified address has no field: nothing of it is checked or sent.
    const QString email = emailVerified() ? QString() : m_emailField;
    // Stored and announced even when all is fine, which clears the messages of an earlier attempt.
    m_errors = manage::validateEditAccount(email, m_password, m_repeat);
    emit errorsChanged();
    if (!m_errors.ok())
        return;
    // An untouched form passes validation because empty fields are allowed, so it is stopped here
    // before a request with nothing to change goes out.
    if (email.isEmpty() && m_password.isEmpty() && m_repeat.isEmpty()) {
        DialogOptions options;
        options.barrierDismissible = true;
        options.slideMs = 700;
        options.blocksBack = true;
        m_ctx.services.dialogs.showMessage(m_ctx.tr("EditAccountMainErr"), m_ctx.tr("Confirm"),
                                           ManageContext::errorIcon(), {}, options);
        return;
    }
    fireAndForget(editAccountButton(), "account change");
}

void EditAccountState::close() {
    m_ctx.services.navigator.pop();
}

// Reads the fields before the wait and uses only locals after it. The result dialog is therefore
// shown even when the screen has closed in the meantime.
QCoro::Task<void> EditAccountState::editAccountButton() {
    QPointer<EditAccountState> self(this);
    const ManageContext ctx = m_ctx;  // the screen may close while the request runs
    const std::string email = emailVerified() ? std::string() : m_emailField.toStdString();
    const std::string password = m_password.toStdString();

    BusyScope busy(ctx.services.busy);
    // Starts from failure: the general message and the error icon stay unless the reply replaces
    // them.
    QString message = ctx.tr("MainError");
    QString icon = ManageContext::errorIcon();
    bool succeeded = false;
    try {
        ServiceRequest request;
        request.path = "api/editaccount";
        request.post = true;
        request.form = {{"email", email}, {"password", password}};
        request.token = TokenMode::StoredAsText;
        const ServiceReply reply = co_await ctx.services.service.send(std::move(request));
        const auto& body = reply.body;
        const auto isText = [&body](const char* key) {
            return body.contains(key) && body[key].is_string();
        };
        // All three texts are required, so a refusal without TOKEN shows the general message and
        // not the service's. A complete refusal shows its MESSAGE with the error icon.
        if (reply.ok() && isText("STATUS") && isText("MESSAGE") && isText("TOKEN")) {
            message = QString::fromStdString(body["MESSAGE"].get<std::string>());
            if (body["STATUS"].get<std::string>() == "SUC") {
                ctx.services.store.setInt(pref::kWaitEmailResend, 0);
                // The service has accepted the change by now, but success is reported only if the
                // new token could be stored; otherwise the service's message is replaced again.
                if (ctx.services.store.setProtected(pref::kToken,
                                                    body["TOKEN"].get<std::string>())) {
                    icon = ManageContext::successIcon();
                    succeeded = true;
                } else {
                    message = ctx.tr("MainError");  // the new token could not be kept
                }
            }
        }
    } catch (const std::exception&) {
        // The dialog tells the user; the result keeps what was set so far.
    }
    busy.release();

    DialogOptions options;
    options.barrierDismissible = false;
    options.slideMs = 700;
    options.blocksBack = true;
    DialogService::Action action;
    if (succeeded) {
        // Runs when the dialog is confirmed, possibly after this object is gone, hence the copied
        // context and the guarded pointer. The refresh is started without waiting, so the menu
        // opens at once.
        action = [ctx, self] {
            startRefresh(ctx.services.refresh, QPointer<QObject>(self.data()), true);
            ctx.services.navigator.openOnTop(screen::Menu);
        };
    }
    ctx.services.dialogs.showMessage(message, ctx.tr("Confirm"), icon, action, options);
}
