/*
 * Runs the SQL for accounts and their secrets over one named connection, which open() must set up
 * before the other methods can work. Account lookups go through accountWhere(), which adds a
 * condition to a fixed column list and has readAccount() turn the row into an Account. Writes that
 * need nothing back but success go through exec(). A new token is handed to the caller once and
 * stored just as a digest, so later calls hash the presented token and search by that. Lookups
 * answer nullopt for a missing row and for a database error alike.
 */
#include "account_store.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

#include "secrets.h"

namespace {

qint64 now() {
    return QDateTime::currentSecsSinceEpoch();
}

// IF NOT EXISTS lets open() run these against an existing database, but it leaves an existing
// table as it is, so a column added here does not reach older files. The NOCASE collation on
// username makes the UNIQUE rule and plain "username = ?" comparisons ignore ASCII case: "Anna"
// and "anna" are the same name.
const char* const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS accounts ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " username TEXT NOT NULL UNIQUE COLLATE NOCASE,"
    " name TEXT NOT NULL, email TEXT NOT NULL DEFAULT '',"
    " email_verified INTEGER NOT NULL DEFAULT 0, country TEXT NOT NULL DEFAULT '',"
    " pw_salt BLOB, pw_hash BLOB, pw_iterations INTEGER NOT NULL DEFAULT 0,"
    " status TEXT NOT NULL DEFAULT 'ACTIVE',"
    " vip_until INTEGER NOT NULL DEFAULT 0, test_until INTEGER NOT NULL DEFAULT 0,"
    " test_consumed INTEGER NOT NULL DEFAULT 0, traffic_usage INTEGER NOT NULL DEFAULT 0,"
    " traffic_limit INTEGER NOT NULL DEFAULT -1, created INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS tokens (digest TEXT PRIMARY KEY, account_id INTEGER NOT NULL,"
    " device_id TEXT NOT NULL, created INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS payments (digest TEXT PRIMARY KEY, account_id INTEGER NOT NULL,"
    " package_id INTEGER NOT NULL, state TEXT NOT NULL, created INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS mail_tokens (digest TEXT PRIMARY KEY, kind TEXT NOT NULL,"
    " account_id INTEGER NOT NULL, created INTEGER NOT NULL)",
};

// readAccount() reads these columns by position, so the order here and the indexes there must
// change together. The text ends in WHERE for accountWhere() to append its condition. The last
// column is worked out from the payments table on each read, so no stored flag can fall out of
// step with it.
constexpr char kColumns[] =
    "SELECT id, username, name, email, email_verified, country, status, vip_until, test_until,"
    " test_consumed, traffic_usage, traffic_limit, created,"
    " EXISTS(SELECT 1 FROM payments p WHERE p.account_id = accounts.id AND p.state = 'pending')"
    " FROM accounts WHERE ";

// The query must already stand on a row and must have been built from kColumns.
Account readAccount(const QSqlQuery& q) {
    Account a;
    a.id = q.value(0).toLongLong();
    a.username = q.value(1).toString();
    a.name = q.value(2).toString();
    a.email = q.value(3).toString();
    a.emailVerified = q.value(4).toInt() != 0;
    a.country = q.value(5).toString();
    a.status = q.value(6).toString();
    a.vipUntil = q.value(7).toLongLong();
    a.testUntil = q.value(8).toLongLong();
    a.testConsumed = q.value(9).toLongLong();
    a.trafficUsage = q.value(10).toLongLong();
    a.trafficLimit = q.value(11).toLongLong();
    a.created = q.value(12).toLongLong();
    a.pendingPayment = q.value(13).toInt() != 0;
    return a;
}

}  // namespace

// Qt keeps connection names process-wide, and adding a name twice replaces the first connection.
// The random part lets several stores exist side by side.
AccountStore::AccountStore()
    : m_connection(QStringLiteral("devservice-") + QUuid::createUuid().toString(QUuid::Id128)) {}

AccountStore::~AccountStore() {
    // A store that was never opened has no connection to remove.
    if (m_db.isValid()) {
        m_db.close();
        // removeDatabase() expects that no QSqlDatabase object still refers to the connection, so
        // the member gives up its handle first.
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connection);
    }
}

bool AccountStore::open(const QString& databasePath, QString* error) {
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    m_db.setDatabaseName(databasePath);
    if (!m_db.open()) {
        if (error)
            *error = m_db.lastError().text();
        return false;
    }
    // Each table is created by its own exec(), as the SQLite driver takes one statement at a time.
    // After a failure the tables made so far remain, and a later open() passes over them.
    for (const char* statement : kSchema) {
        QSqlQuery q(m_db);
        if (!q.exec(QString::fromLatin1(statement))) {
            if (error)
                *error = q.lastError().text();
            return false;
        }
    }
    return true;
}

// Values bind to the question marks in list order. True means that the statement ran, not that it
// changed a row: setStatus() on an unknown id also returns true.
bool AccountStore::exec(const QString& sql, const QVariantList& values) const {
    QSqlQuery q(m_db);
    if (!q.prepare(sql))
        return false;
    for (const QVariant& v : values)
        q.addBindValue(v);
    return q.exec();
}

std::optional<Account> AccountStore::accountWhere(const QString& condition,
                                                  const QVariant& value) const {
    QSqlQuery q(m_db);
    // The condition becomes part of the SQL text, so callers pass fixed text with exactly one
    // question mark; outside input belongs in the value, which is bound.
    if (!q.prepare(QString::fromLatin1(kColumns) + condition))
        return std::nullopt;
    q.addBindValue(value);
    if (!q.exec() || !q.next())
        return std::nullopt;
    return readAccount(q);
}

AccountStore::CreateResult AccountStore::create(const NewAccount& a, qint64* id) {
    // This early look spares the password hashing for a name that is already in use. The UNIQUE
    // column still has the last word at the insert.
    if (byUsername(a.username))
        return CreateResult::UsernameTaken;
    auto hash = secrets::hashPassword(a.password);
    if (!hash)
        return CreateResult::Failed;
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral(
        "INSERT INTO accounts (username, name, email, country, pw_salt, pw_hash, pw_iterations,"
        " test_until, created) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    for (const QVariant& v : {QVariant(a.username), QVariant(a.name), QVariant(a.email),
                              QVariant(a.country), QVariant(hash->salt), QVariant(hash->hash),
                              QVariant(hash->iterations), QVariant(a.testUntil), QVariant(now())})
        q.addBindValue(v);
    // Another connection can take the name between the first look and the insert. Looking again
    // tells that case from other database failures.
    if (!q.exec())
        return byUsername(a.username) ? CreateResult::UsernameTaken : CreateResult::Failed;
    if (id)
        *id = q.lastInsertId().toLongLong();
    return CreateResult::Ok;
}

// Deleted accounts are found too, since their rows stay, so a caller has to check the status
// itself.
std::optional<Account> AccountStore::byId(qint64 id) const {
    return accountWhere(QStringLiteral("id = ?"), id);
}

std::optional<Account> AccountStore::byUsername(const QString& username) const {
    return accountWhere(QStringLiteral("username = ?"), username);
}

// The email column has no collation of its own, unlike username, so the query asks for the
// case-insensitive comparison here.
std::optional<Account> AccountStore::byEmail(const QString& email) const {
    return accountWhere(QStringLiteral("email = ? COLLATE NOCASE AND status != 'DELETED'"), email);
}

std::optional<Account> AccountStore::byLogin(const QString& username,
                                             const QByteArray& password) const {
    // Reads the secret columns separately, because kColumns leaves them out and an Account never
    // carries a hash. The full account is loaded only after the password has matched.
    QSqlQuery q(m_db);
    q.prepare(
        QStringLiteral("SELECT id, pw_salt, pw_hash, pw_iterations FROM accounts"
                       " WHERE username = ? AND status != 'DELETED'"));
    q.addBindValue(username);
    if (!q.exec() || !q.next()) {
        // Spend the same work on an unknown name, so timing does not tell names apart.
        secrets::verifyPassword(
            password, {QByteArray(16, '\0'), QByteArray(32, '\0'), secrets::kPasswordIterations});
        return std::nullopt;
    }
    secrets::PasswordHash stored{q.value(1).toByteArray(), q.value(2).toByteArray(),
                                 q.value(3).toInt()};
    if (!secrets::verifyPassword(password, stored))
        return std::nullopt;
    return byId(q.value(0).toLongLong());
}

// Earlier tokens are kept, so an account can be signed in on several devices at once. The plain
// token exists just in the return value and cannot be read back from the table.
std::optional<QByteArray> AccountStore::issueToken(qint64 accountId, const QByteArray& deviceId) {
    auto token = secrets::randomToken();
    if (!token ||
        !exec(QStringLiteral("INSERT INTO tokens (digest, account_id, device_id, created)"
                             " VALUES (?, ?, ?, ?)"),
              {secrets::tokenDigest(*token), accountId, QString::fromUtf8(deviceId), now()}))
        return std::nullopt;
    return token;
}

std::optional<qint64> AccountStore::accountForToken(
    const QByteArray& token, const std::optional<QByteArray>& deviceId) const {
    if (token.isEmpty())
        return std::nullopt;
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT account_id, device_id FROM tokens WHERE digest = ?"));
    q.addBindValue(secrets::tokenDigest(token));
    if (!q.exec() || !q.next())
        return std::nullopt;
    // A token presented by another device gets the same answer as an unknown one. Both ids pass
    // through the same UTF-8 conversion, at issue and here, so they compare as equal text.
    if (deviceId && q.value(1).toString() != QString::fromUtf8(*deviceId))
        return std::nullopt;
    return q.value(0).toLongLong();
}

bool AccountStore::revokeTokens(qint64 accountId) {
    return exec(QStringLiteral("DELETE FROM tokens WHERE account_id = ?"), {accountId});
}

// Salt, hash and iteration count are written in one statement because byLogin() hands them to the
// verification as a set. Existing session tokens stay valid; ending those sessions takes a call to
// revokeTokens().
bool AccountStore::setPassword(qint64 id, const QByteArray& password) {
    auto hash = secrets::hashPassword(password);
    return hash && exec(QStringLiteral("UPDATE accounts SET pw_salt = ?, pw_hash = ?,"
                                       " pw_iterations = ? WHERE id = ?"),
                        {hash->salt, hash->hash, hash->iterations, id});
}

bool AccountStore::setEmail(qint64 id, const QString& email) {
    return exec(QStringLiteral("UPDATE accounts SET email = ?, email_verified = 0 WHERE id = ?"),
                {email, id});
}

bool AccountStore::setEmailVerified(qint64 id, bool verified) {
    return exec(QStringLiteral("UPDATE accounts SET email_verified = ? WHERE id = ?"),
                {verified ? 1 : 0, id});
}

bool AccountStore::setStatus(qint64 id, const QString& status) {
    return exec(QStringLiteral("UPDATE accounts SET status = ? WHERE id = ?"), {status, id});
}

// Usage starts again from zero with each call, whether it starts, extends or ends a subscription,
// so the new limit counts from here.
bool AccountStore::setSubscription(qint64 id, qint64 vipUntil, qint64 trafficLimit) {
    return exec(QStringLiteral("UPDATE accounts SET vip_until = ?, traffic_limit = ?,"
                               " traffic_usage = 0 WHERE id = ?"),
                {vipUntil, trafficLimit, id});
}

bool AccountStore::setTestUntil(qint64 id, qint64 testUntil) {
    return exec(QStringLiteral("UPDATE accounts SET test_until = ? WHERE id = ?"), {testUntil, id});
}

bool AccountStore::setTrafficUsage(qint64 id, qint64 usage) {
    return exec(QStringLiteral("UPDATE accounts SET traffic_usage = ? WHERE id = ?"), {usage, id});
}

// The sums are made inside the UPDATE, so two reports cannot overwrite each other through a stale
// value read earlier. With 500 bytes in the test period, a usage of 100 becomes 600 and
// test_consumed grows by 500; outside the period test_consumed grows by 0.
bool AccountStore::addTraffic(qint64 id, qint64 bytes, bool inTestPeriod) {
    return exec(QStringLiteral("UPDATE accounts SET traffic_usage = traffic_usage + ?,"
                               " test_consumed = test_consumed + ? WHERE id = ?"),
                {bytes, inTestPeriod ? bytes : 0, id});
}

// The id keeps the placeholders distinct under the UNIQUE rule: account 12 becomes "#deleted#12".
// Session tokens are left alone and still lead to the row, while byLogin() and byEmail() skip it
// by its status.
bool AccountStore::deleteAccount(qint64 id) {
    cancelPendingPayments(id);
    // The row keeps a placeholder name with "#", which no user name can hold, so the name is
    // free again and cannot collide with a later one.
    return exec(QStringLiteral("UPDATE accounts SET status = 'DELETED', name = '', email = '',"
                               " username = '#deleted#' || id, pw_salt = NULL, pw_hash = NULL"
                               " WHERE id = ?"),
                {id});
}

std::optional<QByteArray> AccountStore::createPayment(qint64 accountId, int packageId) {
    auto token = secrets::randomToken();
    // Cancelling has to come before the insert, or it would cancel the new payment as well.
    if (!token || !cancelPendingPayments(accountId) ||
        !exec(QStringLiteral("INSERT INTO payments (digest, account_id, package_id, state, created)"
                             " VALUES (?, ?, ?, 'pending', ?)"),
              {secrets::tokenDigest(*token), accountId, packageId, now()}))
        return std::nullopt;
    return token;
}

std::optional<Payment> AccountStore::payment(const QByteArray& payToken) const {
    QSqlQuery q(m_db);
    q.prepare(
        QStringLiteral("SELECT account_id, package_id, state FROM payments WHERE digest = ?"));
    q.addBindValue(secrets::tokenDigest(payToken));
    if (!q.exec() || !q.next())
        return std::nullopt;
    return Payment{q.value(0).toLongLong(), q.value(1).toInt(), q.value(2).toString()};
}

// The condition on 'pending' and the row count make this a one-time step: the first call returns
// true, and a repeat, an unknown token or a cancelled payment returns false. A caller can
// therefore tie the effect of a payment to the true result.
bool AccountStore::finishPayment(const QByteArray& payToken, const QString& state) {
    QSqlQuery q(m_db);
    q.prepare(
        QStringLiteral("UPDATE payments SET state = ? WHERE digest = ? AND state = 'pending'"));
    q.addBindValue(state);
    q.addBindValue(secrets::tokenDigest(payToken));
    return q.exec() && q.numRowsAffected() == 1;
}

// Having nothing to cancel counts as success, which createPayment() relies on for an account's
// first payment.
bool AccountStore::cancelPendingPayments(qint64 accountId) {
    return exec(QStringLiteral("UPDATE payments SET state = 'cancelled'"
                               " WHERE account_id = ? AND state = 'pending'"),
                {accountId});
}

std::optional<QByteArray> AccountStore::createMailToken(const QString& kind, qint64 accountId) {
    auto token = secrets::randomToken();
    if (!token || !exec(QStringLiteral("INSERT INTO mail_tokens (digest, kind, account_id, created)"
                                       " VALUES (?, ?, ?, ?)"),
                        {secrets::tokenDigest(*token), kind, accountId, now()}))
        return std::nullopt;
    return token;
}

// The kind must match as well as the digest, so a "verify" link cannot serve as a "reset" link,
// and trying it leaves the row in place.
std::optional<qint64> AccountStore::consumeMailToken(const QString& kind, const QByteArray& token,
                                                     qint64 maxAgeSeconds) {
    const QByteArray digest = secrets::tokenDigest(token);
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral(
        "SELECT account_id, created FROM mail_tokens WHERE digest = ? AND kind = ?"));
    q.addBindValue(digest);
    q.addBindValue(kind);
    if (!q.exec() || !q.next())
        return std::nullopt;
    const qint64 account = q.value(0).toLongLong();
    const qint64 created = q.value(1).toLongLong();
    // The row is deleted before the age check, so an expired link is used up too. With a maximum
    // age of 3600, a link created at 1000 is accepted at 4600 and refused at 4601.
    exec(QStringLiteral("DELETE FROM mail_tokens WHERE digest = ?"), {digest});
    if (now() - created > maxAgeSeconds)
        return std::nullopt;
    return account;
}
