/*
 * Answers canLaunch and launch calls for an address sent as text, and hands accepted addresses to
 * the system. Both methods take the same path: the text is parsed strictly and then judged by
 * isOpenableUrl, so launch refuses whatever canLaunch answers false for. A call whose url is not a
 * text is refused before parsing.
 */
#include "url_opener_plugin.h"

#include <QDebug>
#include <QDesktopServices>

#include "plugin_args.h"
#include "plugin_channels.h"

namespace viewhost::plugins {

namespace {

constexpr const char* kAllowedSchemes[] = {"http", "https",    "mailto",
                                           "tg",   "whatsapp", "instagram"};

// The comparison is exact and case-sensitive, so the caller passes the scheme in lower case.
bool allowedScheme(const QString& scheme) {
    for (const char* allowed : kAllowedSchemes) {
        if (scheme == QLatin1String(allowed))
            return true;
    }
    return false;
}

// Strict mode turns malformed text into an invalid QUrl instead of letting Qt repair it, and
// isOpenableUrl refuses invalid ones first.
QUrl parse(const std::string& text) {
    return QUrl(QString::fromStdString(text), QUrl::StrictMode);
}

}  // namespace

bool isOpenableUrl(const QUrl& url) {
    if (!url.isValid() || !allowedScheme(url.scheme().toLower()))
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    // mailto:address and the applications' links (tg://resolve?..., whatsapp://send?...).
    return !url.path().isEmpty() || !url.host().isEmpty();
}

UrlOpenerPlugin::UrlOpenerPlugin(BinaryMessenger& messenger)
    : m_channel(messenger, kUrlOpenerChannel) {
    m_channel.setMethodCallHandler([](const MethodCall& call,
                                      std::unique_ptr<MethodResult> result) {
        if (call.method != "canLaunch" && call.method != "launch")
            return result->notImplemented();
        const auto text = stringArgument(call, "url");
        if (!text)
            return badArguments(*result, "url must be a text");
        const QUrl url = parse(*text);
        // This applies the rule alone and does not ask whether a handler is installed, so launch
        // can still end in open-failed after a true here.
        if (call.method == "canLaunch")
            return result->success(isOpenableUrl(url));

        if (!isOpenableUrl(url)) {
            // Only the scheme is noted: the rest of an address can carry account data.
            const QString scheme = url.isValid() ? url.scheme() : QStringLiteral("(malformed)");
            qWarning().noquote() << "Tovren: refused to open an address with the scheme" << scheme;
            return result->error("refused-scheme", "addresses with the scheme " +
                                                       scheme.toStdString() + " are not opened");
        }
        // Request headers cannot be handed to the system browser; they stay here.
        if (!QDesktopServices::openUrl(url))
            return result->error("open-failed", "the system could not open the " +
                                                    url.scheme().toStdString() + " address");
        result->success(true);
    });
}

UrlOpenerPlugin::~UrlOpenerPlugin() {
    m_channel.setMethodCallHandler(nullptr);
}

void UrlOpenerPlugin::registerWith(PluginRegistrar& registrar) {
    registrar.addPlugin(std::make_unique<UrlOpenerPlugin>(registrar.messenger()));
}

}  // namespace viewhost::plugins
