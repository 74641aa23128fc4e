/*
 * Turns the USER section of the stored document into texts for the view, and handles copying the
 * account ID and the two ways back. The constructor fills the fields once; a fill either passes
 * its checks and sets them together or leaves them as they were. Copying runs as a coroutine that
 * shows a notice for two seconds.
 */
#include "account/manage/profile_state.h"

#include <QPointer>

#include "account/manage/manage_rules.h"
#include "shell/fire_and_forget.h"
#include "shell/localization_service.h"
#include "shell/ui/navigator.h"
#include "shell/ui/screens.h"
#include "shell/ui/ui_platform.h"

ProfileState::ProfileState(ManageContext context, QString pageKey, QObject* parent)
    : QObject(parent), m_ctx(std::move(context)), m_pageKey(std::move(pageKey)) {
    getConfigs();
}

void ProfileState::getConfigs() {
    const auto doc = m_ctx.document();
    if (!doc)
        return;
    const auto& user = configdoc::section(*doc, "USER");
    const char* required[] = {"NAME", "USERNAME",      "EXPIRE_D",     "EXPIRE_H",
                              "VIP",  "TRAFFIC_USAGE", "TRAFFIC_LIMIT"};
    // Reading a value as a string throws on another type, and operator[] on a const object must
    // not meet a missing key, so both are checked for the whole list before the first field is
    // set.
    for (const char* key : required)
        if (!user.contains(key) || !user[key].is_string())
            return;
    const auto translate = [this](const QString& key) {
        return m_ctx.services.localization.translate(key);
    };
    const auto traffic = manage::trafficText(user["TRAFFIC_USAGE"].get<std::string>(),
                                             user["TRAFFIC_LIMIT"].get<std::string>(), translate);
    if (!traffic)
        return;
    bool pending = false;
    const QString subscription =
        manage::subscriptionText(user["EXPIRE_D"].get<std::string>(),
                                 user["EXPIRE_H"].get<std::string>(), translate, &pending);
    m_traffic = *traffic;
    m_pending = pending ? QStringLiteral("true") : QStringLiteral("false");
    m_name = QString::fromStdString(user["NAME"].get<std::string>());
    m_userName = QString::fromStdString(user["USERNAME"].get<std::string>());
    // DID is not among the required keys, so it goes through anyAsText instead of a direct string
    // read.
    m_accountId = QString::fromStdString(configdoc::anyAsText(user, "DID"));
    m_subscription = subscription;
    emit configsChanged();
    if (user["VIP"].get<std::string>() == "TRUE") {
        m_vip = QStringLiteral("true");
        emit configsChanged();
    }
}

void ProfileState::copyId() {
    fireAndForget(copyAndNotify(), "copy account id");
}

QCoro::Task<void> ProfileState::copyAndNotify() {
    QPointer<ProfileState> self(this);
    const AppServices services = m_ctx.services;
    services.platform.copyText(m_accountId);
    // Each copy takes a new number, so only the latest one clears the notice. With copies at 0 ms
    // and 1500 ms, the first wakes at 2000 ms, finds 2 instead of its own 1 and leaves; the second
    // clears at 3500 ms.
    const int serial = ++m_noticeSerial;
    m_notice = m_ctx.tr("Copied");
    emit noticeChanged();
    co_await services.delay(2000);
    if (!self || serial != m_noticeSerial)
        co_return;
    m_notice.clear();
    emit noticeChanged();
}

void ProfileState::close() {
    Navigator& navigator = m_ctx.services.navigator;
    if (m_pageKey == screen::Home) {
        navigator.openOnTop(screen::Home);
        return;
    }
    navigator.pop();
}

void ProfileState::willPop() {
    Navigator& navigator = m_ctx.services.navigator;
    // Read before the pop, so that no member is touched once this screen has been taken off.
    const bool toHome = m_pageKey == screen::Home;
    navigator.pop();
    if (toHome)
        navigator.openOnTop(screen::Home);
}
