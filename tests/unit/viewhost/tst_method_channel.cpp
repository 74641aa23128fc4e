// A method channel with a handler on the other side of a queued messenger: replies of every kind
// reach the caller as values or typed exceptions, and delivery is never re-entrant.

#include <QTest>

#include "method_channel.h"
#include "run_task.h"

using namespace viewhost;

class TestMethodChannel : public QObject {
    Q_OBJECT

    static constexpr char kName[] = "test/channel";

    // The other side: answers by method name, as a host handler would.
    static void installHost(MethodChannel& host) {
        host.setMethodCallHandler([](const MethodCall& call, std::unique_ptr<MethodResult> result) {
            if (call.method == "Echo") {
                result->success(call.arguments);
            } else if (call.method == "Fail") {
                result->error("E_HOST", "host says no", EncodableMap{{"why", 42}});
            } else if (call.method == "FailBare") {
                result->error("E_BARE");
            } else if (call.method == "Later") {
                // Answered from a later event, after the handler has returned.
                auto* raw = result.release();
                QTimer::singleShot(10, [raw] {
                    raw->success("late");
                    delete raw;
                });
            } else if (call.method == "Drop") {
                // Dropped unanswered.
            } else {
                result->notImplemented();
            }
        });
    }

private slots:
    void success() {
        QueuedMessenger messenger;
        MethodChannel host(messenger, kName), ui(messenger, kName);
        installHost(host);
        EncodableValue args = EncodableMap{{"n", int64_t{7}}, {"s", "x"}};
        QVERIFY(runTask(ui.invokeMethod("Echo", args)) == args);
        QCOMPARE(runTask(ui.invokeMethod<std::string>("Echo", "text")), std::string("text"));
        QCOMPARE(runTask(ui.invokeMethod<bool>("Echo", true)), true);
        QCOMPARE(runTask(ui.invokeMethod<std::string>("Later")), std::string("late"));
    }

    void errorReplyCarriesWhatTheHandlerSaid() {
        QueuedMessenger messenger;
        MethodChannel host(messenger, kName), ui(messenger, kName);
        installHost(host);
        try {
            runTask(ui.invokeMethod("Fail"));
            QFAIL("no exception");
        } catch (const MethodErrorReply& e) {
            QCOMPARE(e.code(), std::string("E_HOST"));
            QCOMPARE(e.message().value_or(""), std::string("host says no"));
            QVERIFY(e.details() == EncodableValue(EncodableMap{{"why", 42}}));
            QCOMPARE(e.method(), std::string("Fail"));
            QCOMPARE(e.channel(), std::string(kName));
        }
        try {
            runTask(ui.invokeMethod<bool>("FailBare"));
            QFAIL("no exception");
        } catch (const MethodErrorReply& e) {
            QCOMPARE(e.code(), std::string("E_BARE"));
            QVERIFY(!e.message().has_value());
            QVERIFY(e.details().isNull());
        }
    }

    void notImplemented() {
        QueuedMessenger messenger;
        MethodChannel host(messenger, kName), ui(messenger, kName);
        installHost(host);
        QVERIFY_THROWS_EXCEPTION(MethodNotImplemented, runTask(ui.invokeMethod("Unknown")));
        // A handler that drops the call unanswered does not leave the caller waiting.
        QVERIFY_THROWS_EXCEPTION(MethodNotImplemented, runTask(ui.invokeMethod("Drop")));
        // Nobody listening on the channel at all.
        MethodChannel nobody(messenger, "test/nobody");
        QVERIFY_THROWS_EXCEPTION(MethodNotImplemented, runTask(nobody.invokeMethod<bool>("Echo")));
    }

    void wrongReplyType() {
        QueuedMessenger messenger;
        MethodChannel host(messenger, kName), ui(messenger, kName);
        installHost(host);
        try {
            runTask(ui.invokeMethod<bool>("Echo", "true"));
            QFAIL("no exception");
        } catch (const MethodReplyTypeError& e) {
            QCOMPARE(e.expected(), std::string("bool"));
            QVERIFY(e.actual() == EncodableValue("true"));
        }
        // int32 and int64 are different types on the wire.
        QVERIFY_THROWS_EXCEPTION(MethodReplyTypeError,
                                 runTask(ui.invokeMethod<int64_t>("Echo", int32_t{5})));
        QVERIFY_THROWS_EXCEPTION(MethodReplyTypeError,
                                 runTask(ui.invokeMethod<std::string>("Echo")));
    }

    void malformedReplyAndCall() {
        QueuedMessenger messenger;
        // A raw handler that answers garbage.
        messenger.setMessageHandler(kName, [](Bytes, BinaryReply reply) { reply(Bytes{7, 9}); });
        MethodChannel ui(messenger, kName);
        QVERIFY_THROWS_EXCEPTION(MalformedReply, runTask(ui.invokeMethod("X")));

        // A raw sender with a message that is not a method call gets an error reply.
        MethodChannel host(messenger, kName);
        int handled = 0;
        host.setMethodCallHandler([&](const MethodCall&, std::unique_ptr<MethodResult> r) {
            ++handled;
            r->success();
        });
        std::optional<MethodReply> reply;
        messenger.send(kName, Bytes{3, 1},
                       [&](Bytes b) { reply = StandardMethodCodec::decodeEnvelope(b); });
        QVERIFY(spinUntil([&] { return reply.has_value(); }));
        QCOMPARE(reply->kind, MethodReply::Kind::Error);
        QCOMPARE(reply->errorCode, std::string("malformed-call"));
        QCOMPARE(handled, 0);
    }

    void deliveryIsQueuedInOrderAndNeverReentrant() {
        QueuedMessenger messenger;
        std::vector<int> seen;
        bool inHandler = false, reentered = false;
        messenger.setMessageHandler("q", [&](Bytes m, BinaryReply reply) {
            if (inHandler)
                reentered = true;
            inHandler = true;
            seen.push_back(m.at(0));
            // Sending from inside a handler queues; it must not run the handler again now.
            if (m.at(0) == 1)
                messenger.send("q", Bytes{3}, nullptr);
            reply(Bytes{static_cast<uint8_t>(m.at(0) + 100)});
            inHandler = false;
        });
        std::vector<int> replies;
        bool sendReturned = false;
        messenger.send("q", Bytes{1}, [&](Bytes b) {
            QVERIFY(sendReturned);
            replies.push_back(b.at(0));
        });
        messenger.send("q", Bytes{2}, [&](Bytes b) { replies.push_back(b.at(0)); });
        sendReturned = true;
        QVERIFY(seen.empty());  // nothing ran inside send
        QVERIFY(spinUntil([&] { return seen.size() == 3 && replies.size() == 2; }));
        QCOMPARE(seen, (std::vector<int>{1, 2, 3}));
        QCOMPARE(replies, (std::vector<int>{101, 102}));
        QVERIFY(!reentered);
    }

    void replyAfterCallerIsGoneIsHarmless() {
        QueuedMessenger messenger;
        MethodChannel host(messenger, kName);
        installHost(host);
        {
            // The channel goes away while its call is outstanding; the call still completes.
            auto ui = std::make_unique<MethodChannel>(messenger, kName);
            auto task = ui->invokeMethod<std::string>("Later");
            ui.reset();
            QCOMPARE(runTask(std::move(task)), std::string("late"));
        }
        {
            // The task is dropped while waiting: the late reply must not resume a dead frame.
            MethodChannel ui(messenger, kName);
            bool finished = false;
            auto caller = [&]() -> QCoro::Task<void> {
                co_await ui.invokeMethod("Later");
                finished = true;
            };
            { auto dropped = caller(); }
            QTest::qWait(50);
            QVERIFY(finished);  // QCoro keeps a dropped task running to its end
        }
    }
};

QTEST_GUILESS_MAIN(TestMethodChannel)
#include "tst_method_channel.moc"
