// The dialog service: one dialog at a time, and a blocking card that nothing replaces.

#include <QSignalSpy>
#include <QtTest>

#include "shell/ui/dialog_service.h"

namespace {

const DialogOptions kBlocking{false, 700, true};
const DialogOptions kDismissible{true, 700, false};

}  // namespace

class DialogServiceTest : public QObject {
    Q_OBJECT
private slots:
    void laterMessagesWaitBehindABlockingCard() {
        DialogService dialogs;
        QStringList pressed;
        dialogs.showMessage(
            "NoNetwork", "CheckNetwork", "wifi", [&] { pressed << "NoNetwork"; }, kBlocking);
        dialogs.showMessage(
            "MainError", "Confirm", "error_outline", [&] { pressed << "MainError"; }, kDismissible);
        dialogs.showChooser("SelectLanguage", {QVariantMap{{"value", "fa"}, {"name", "فارسی"}}},
                            [](const QString&, const QString&) {});
        QCOMPARE(dialogs.message(), QString("NoNetwork"));
        QCOMPARE(dialogs.waiting(), 2);

        // Only its own button takes it away.
        dialogs.tapBarrier();
        QVERIFY(dialogs.back());  // taken by the card, which stays
        QCOMPARE(dialogs.message(), QString("NoNetwork"));
        dialogs.pressButton();
        QCOMPARE(pressed, QStringList{"NoNetwork"});
        // Then the waiting ones, in order; these replace each other as usual.
        QCOMPARE(dialogs.kind(), QString("message"));
        QCOMPARE(dialogs.message(), QString("MainError"));
        dialogs.pressButton();
        QCOMPARE(pressed, (QStringList{"NoNetwork", "MainError"}));
        QCOMPARE(dialogs.kind(), QString("chooser"));
        QCOMPARE(dialogs.title(), QString("SelectLanguage"));
        dialogs.close();
        QVERIFY(!dialogs.isOpen());
        QCOMPARE(dialogs.waiting(), 0);
    }

    void whatTheButtonShowsComesFirst() {
        DialogService dialogs;
        // The retry behind "CheckNetwork" fails again and shows the card anew.
        std::function<void()> retry = [&] {
            dialogs.showMessage("NoNetwork", "CheckNetwork", "wifi", retry, kBlocking);
        };
        dialogs.showMessage("NoNetwork", "CheckNetwork", "wifi", retry, kBlocking);
        dialogs.showMessage("AccountInactive", "Confirm", "error_outline", {}, kBlocking);
        dialogs.pressButton();
        QCOMPARE(dialogs.message(), QString("NoNetwork"));
        QCOMPARE(dialogs.waiting(), 1);
        // The owner may close its own card; the next waiting one comes.
        dialogs.close();
        QCOMPARE(dialogs.message(), QString("AccountInactive"));
        QCOMPARE(dialogs.waiting(), 0);
    }

    void dismissibleDialogsAreReplaced() {
        DialogService dialogs;
        QSignalSpy closed(&dialogs, &DialogService::closed);
        dialogs.showMessage("MainError", "Confirm", "error_outline", {}, kDismissible);
        dialogs.showMessage("Sent", "Confirm", "error_outline", {}, kDismissible);
        QCOMPARE(dialogs.message(), QString("Sent"));
        QCOMPARE(dialogs.waiting(), 0);
        dialogs.tapBarrier();
        QVERIFY(!dialogs.isOpen());
        QCOMPARE(closed.count(), 1);
    }
};

QTEST_GUILESS_MAIN(DialogServiceTest)
#include "dialog_service_test.moc"
