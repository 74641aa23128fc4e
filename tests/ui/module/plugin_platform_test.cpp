// The URL opener seen from the UI module: a failed opening is logged without its address, which
// may carry a payment or session token.

#include <QTest>

#include "binary_messenger.h"
#include "module/plugin_platform.h"
#include "run_task.h"

namespace {

QStringList g_messages;

void capture(QtMsgType, const QMessageLogContext&, const QString& message) {
    g_messages << message;
}

}  // namespace

class PluginPlatformTest : public QObject {
    Q_OBJECT
private slots:
    void failedOpeningLogsNoAddress() {
        viewhost::QueuedMessenger messenger;  // no opener plugin: every call fails
        PluginPlatform platform(messenger);
        const QtMessageHandler previous = qInstallMessageHandler(capture);
        const bool opened =
            runTask(platform.openUrl("https://tovren.test/web/pay/PAY-SECRET-1?t=TOKEN-SECRET-2"));
        qInstallMessageHandler(previous);
        QVERIFY(!opened);
        QVERIFY(!g_messages.isEmpty());  // the failure is still reported
        for (const QString& message : g_messages) {
            QVERIFY2(!message.contains("SECRET"), qPrintable(message));
            QVERIFY2(!message.contains("/web/pay"), qPrintable(message));
        }
    }
};

QTEST_MAIN(PluginPlatformTest)
#include "plugin_platform_test.moc"
