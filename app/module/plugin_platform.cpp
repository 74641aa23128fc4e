/*
 * Serves the screens' desktop requests, some through host plugins and some through Qt directly.
 * Each plugin call opens a MethodChannel over the shared messenger and awaits the answer. Failures
 * are treated differently: a failed connectivity check counts as online, a failed launch returns
 * false, and an error while hiding the window passes on to the awaiting caller.
 */
#include "module/plugin_platform.h"

#include <QClipboard>
#include <QDebug>
#include <QGuiApplication>
#include <QNetworkInterface>
#include <QUrl>

#include "method_channel.h"
#include "plugin_channels.h"

using namespace viewhost;

QCoro::Task<bool> PluginPlatform::hasNetwork() {
    MethodChannel channel(m_messenger, plugins::kConnectivityChannel);
    try {
        const EncodableValue answer = co_await channel.invokeMethod("check");
        if (const auto* list = answer.getIf<EncodableList>()) {
            // One text entry other than "none" is enough: {"none", "wifi"} gives true. An empty
            // list, or one holding only "none", gives false. An answer that is not a list falls
            // through to the final true.
            for (const EncodableValue& kind : *list)
                if (const auto* text = kind.getIf<std::string>(); text && *text != "none")
                    co_return true;
            co_return false;
        }
    } catch (const std::exception& e) {
        qWarning() << "connectivity check failed:" << e.what();
    }
    // A check that cannot be made must not stop the user: let the request itself find out.
    co_return true;
}

QStringList PluginPlatform::activeInterfaceNames() {
    QStringList names;
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces())
        if (iface.flags().testFlag(QNetworkInterface::IsUp))
            names.append(iface.name());
    return names;
}

QCoro::Task<bool> PluginPlatform::openUrl(QString url) {
    MethodChannel channel(m_messenger, plugins::kUrlOpenerChannel);
    try {
        EncodableMap args;
        args.set("url", url.toStdString());
        const bool opened = co_await channel.invokeMethod<bool>("launch", EncodableValue(args));
        co_return opened;
    } catch (const std::exception& e) {
        // Never the address itself: payment and account addresses carry tokens.
        qWarning() << "opening a page on" << QUrl(url).host() << "failed:" << e.what();
        co_return false;
    }
}

void PluginPlatform::copyText(const QString& text) {
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

QCoro::Task<void> PluginPlatform::hideWindow() {
    MethodChannel channel(m_messenger, plugins::kWindowManagerChannel);
    co_await channel.invokeMethod("hide");
}

bool PluginPlatform::windowActive() {
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}
