#pragma once

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>
#include <optional>

// One account as the store keeps it. Times are Unix seconds.
struct Account {
    qint64 id = 0;
    QString username, name, email, country;
    QString status;  // "ACTIVE", "INACTIVE" or "DELETED"
    bool emailVerified = false;
    qint64 vipUntil = 0;  // 0: never subscribed; -1: a subscription without end
    qint64 testUntil = 0;
    qint64 testConsumed = 0;
    qint64 trafficUsage = 0;
    qint64 trafficLimit = -1;  // -1: not limited
    qint64 created = 0;
    bool pendingPayment = false;

    // A display number for the account, as the client shows it.
    qint64 displayId() const { return 100000 + id; }
    bool isVip(qint64 now) const { return vipUntil == -1 || vipUntil > now; }
};

struct NewAccount {
    QString name, username, email, country;
    QByteArray password;
    qint64 testUntil = 0;
};

struct Payment {
    qint64 accountId = 0;
    int packageId = 0;
    QString state;  // "pending", "paid" or "cancelled"
};

// Accounts, session tokens, payments and one-time mail links in SQLite. Every statement uses
// bound parameters; tokens and links are kept as SHA-256 digests, passwords as salted hashes.
class AccountStore {
public:
    AccountStore();
    ~AccountStore();
    AccountStore(const AccountStore&) = delete;
    AccountStore& operator=(const AccountStore&) = delete;

    bool open(const QString& databasePath, QString* error);

    enum class CreateResult { Ok, UsernameTaken, Failed };
    CreateResult create(const NewAccount& account, qint64* id);

    std::optional<Account> byId(qint64 id) const;
    std::optional<Account> byUsername(const QString& username) const;
    // The account whose user name and password match; never a deleted one.
    std::optional<Account> byLogin(const QString& username, const QByteArray& password) const;
    std::optional<Account> byEmail(const QString& email) const;

    // A fresh token for the account, good only on this device.
    std::optional<QByteArray> issueToken(qint64 accountId, const QByteArray& deviceId);
    // The account of a token. With a device the token must have been issued to it; the web
    // pages, which carry no device, pass none.
    std::optional<qint64> accountForToken(const QByteArray& token,
                                          const std::optional<QByteArray>& deviceId) const;
    bool revokeTokens(qint64 accountId);

    bool setPassword(qint64 id, const QByteArray& password);
    bool setEmail(qint64 id, const QString& email);  // also marks it unverified
    bool setEmailVerified(qint64 id, bool verified);
    bool setStatus(qint64 id, const QString& status);
    bool setSubscription(qint64 id, qint64 vipUntil, qint64 trafficLimit);
    bool setTestUntil(qint64 id, qint64 testUntil);
    bool setTrafficUsage(qint64 id, qint64 usage);
    // Counts reported traffic: to the subscription's usage, and to the test usage while the
    // test period runs.
    bool addTraffic(qint64 id, qint64 bytes, bool inTestPeriod);
    // Keeps the row (old tokens then read as an inactive account) but drops the personal data.
    bool deleteAccount(qint64 id);

    // A new pending payment; earlier pending ones of the account are cancelled.
    std::optional<QByteArray> createPayment(qint64 accountId, int packageId);
    std::optional<Payment> payment(const QByteArray& payToken) const;
    bool finishPayment(const QByteArray& payToken, const QString& state);
    bool cancelPendingPayments(qint64 accountId);

    // One-time links for e-mail verification ("verify") and password reset ("reset").
    std::optional<QByteArray> createMailToken(const QString& kind, qint64 accountId);
    std::optional<qint64> consumeMailToken(const QString& kind, const QByteArray& token,
                                           qint64 maxAgeSeconds);

private:
    std::optional<Account> accountWhere(const QString& condition, const QVariant& value) const;
    bool exec(const QString& sql, const QVariantList& values) const;

    QString m_connection;
    QSqlDatabase m_db;
};
