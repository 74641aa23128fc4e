/*
 * Shows the support channels from the stored configuration and opens the tapped one. The
 * constructor loads the addresses and a message carrying the account id; tiles() lists the
 * channels that have an address, and open() maps a tile's key to the coroutine for that channel.
 * Those coroutines build their links from the members before their first wait, then work only with
 * locals, so the screen may close meanwhile.
 */
#include "account/manage/contact_state.h"

#include <QVariantMap>

#include "account/manage/manage_rules.h"
#include "shell/fire_and_forget.h"
#include "shell/ui/navigator.h"
#include "shell/ui/ui_platform.h"

ContactState::ContactState(ManageContext context, QObject* parent)
    : QObject(parent), m_ctx(std::move(context)) {
    getConfigs();
}

void ContactState::getConfigs() {
    const auto doc = m_ctx.document();
    if (!doc)
        return;
    const auto& main = configdoc::section(*doc, "MAIN_CONFIG");
    // All four values are checked before any member is written, so a document lacking one leaves
    // the earlier values in place and emits nothing. The check also protects the reads below,
    // because operator[] on a const JSON object requires the key to exist.
    for (const char* key : {"WHATSAPP", "TELEGRAM", "INSTAGRAM", "EMAIL"})
        if (!main.contains(key) || !main[key].is_string())
            return;
    m_whatsapp = QString::fromStdString(main["WHATSAPP"].get<std::string>());
    m_telegram = QString::fromStdString(main["TELEGRAM"].get<std::string>());
    m_instagram = QString::fromStdString(main["INSTAGRAM"].get<std::string>());
    m_email = QString::fromStdString(main["EMAIL"].get<std::string>());
    m_message =
        manage::contactMessage(configdoc::anyAsText(configdoc::section(*doc, "USER"), "DID"));
    emit configsChanged();
}

// Channels with an empty address get no tile. The table points at the members and lives only for
// this call.
QVariantList ContactState::tiles() const {
    struct Tile {
        const char* key;
        const char* image;
        const char* label;
        const QString* value;
    };
    const Tile all[] = {
        {"telegram", "telegram.png", "Telegram", &m_telegram},
        {"whatsapp", "whatsapp.png", "Whatsapp", &m_whatsapp},
        {"instagram", "instagram.png", "Instagram", &m_instagram},
        {"email", "email.png", "Email", &m_email},
    };
    QVariantList list;
    for (const Tile& tile : all)
        if (!tile.value->isEmpty())
            list.append(QVariantMap{{QStringLiteral("key"), QString::fromLatin1(tile.key)},
                                    {QStringLiteral("image"), QString::fromLatin1(tile.image)},
                                    {QStringLiteral("label"), QString::fromLatin1(tile.label)}});
    return list;
}

// Repeats the emptiness test of tiles(), so a key whose address is empty does nothing, as does an
// unknown key.
void ContactState::open(const QString& key) {
    if (key == QLatin1String("telegram") && !m_telegram.isEmpty())
        fireAndForget(openTelegram(), "Telegram link");
    else if (key == QLatin1String("whatsapp") && !m_whatsapp.isEmpty())
        fireAndForget(openWhatsapp(), "WhatsApp link");
    else if (key == QLatin1String("instagram") && !m_instagram.isEmpty())
        fireAndForget(openInstagram(), "Instagram link");
    else if (key == QLatin1String("email") && !m_email.isEmpty())
        fireAndForget(openEmail(), "e-mail link");
}

void ContactState::close() {
    m_ctx.services.navigator.pop();
}

namespace {

// The opener's answer; an error it raises counts as not opened. Free so that nothing of the
// screen is touched after a wait.
QCoro::Task<bool> tryOpen(UiPlatform& platform, QString address) {
    // The co_await has to sit inside the try block, otherwise an error raised while the opener
    // runs would escape to the caller.
    try {
        co_return co_await platform.openUrl(address);
    } catch (const std::exception&) {
        co_return false;
    }
}

}  // namespace

// Telegram has a single link with no fallback, so it is checked first and an unusable one is
// silently skipped.
QCoro::Task<void> ContactState::openTelegram() {
    const QString link = manage::telegramLink(m_telegram, m_message);
    if (manage::canOpenAddress(link))
        co_await tryOpen(m_ctx.services.platform, link);
}

// The application links come first; when the desktop has no handler for them the opener reports
// that it could not open the address, and the public web page takes over.
QCoro::Task<void> ContactState::openWhatsapp() {
    UiPlatform& platform = m_ctx.services.platform;
    // Built before the first wait, since m_whatsapp and m_message may no longer exist after it.
    const QString fallback = manage::whatsappWebLink(m_whatsapp, m_message);
    if (!co_await tryOpen(platform, manage::whatsappAppLink(m_whatsapp, m_message)))
        co_await tryOpen(platform, fallback);
}

// Same order as openWhatsapp(), but these links carry no message.
QCoro::Task<void> ContactState::openInstagram() {
    UiPlatform& platform = m_ctx.services.platform;
    const QString fallback = manage::instagramWebLink(m_instagram);
    if (!co_await tryOpen(platform, manage::instagramAppLink(m_instagram)))
        co_await tryOpen(platform, fallback);
}

QCoro::Task<void> ContactState::openEmail() {
    const QString link = manage::mailLink(m_email);
    if (manage::canOpenAddress(link))
        co_await tryOpen(m_ctx.services.platform, link);
}
