/*
 * Keeps typed values in a map that is filled from a JSON file at construction and written back
 * whole after a change. Public calls take m_mutex for the map, and persistLocked relies on its
 * caller holding it. Protected and scrambled values are transformed first and then stored as
 * ordinary strings, so they share the same file and the same write path.
 */
#include "shell/preference_store.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "shell/filter.h"
#include "shell/secret_box.h"

namespace {
constexpr auto kFileName = "preferences.json";
}

// The folder has to exist before its permissions can be narrowed to the owner, and a platform's
// secret box may keep its key file there. load() runs without the lock, since no other thread can
// know the object yet.
PreferenceStore::PreferenceStore(const QString& dir)
    : m_dir(dir), m_path(QDir(dir).filePath(QString::fromLatin1(kFileName))) {
    QDir().mkpath(dir);
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_secrets = SecretBox::create(dir);
    load();
}

PreferenceStore::~PreferenceStore() = default;

QString PreferenceStore::defaultDirectory(const QStringList& arguments) {
    // The bound i + 1 ignores a trailing "--profile-dir" with no value. This loop covers the whole
    // command line first, so the two-argument form wins over the "=" form wherever each one
    // stands.
    for (qsizetype i = 0; i + 1 < arguments.size(); ++i)
        if (arguments[i] == QLatin1String("--profile-dir"))
            return arguments[i + 1];
    for (const QString& a : arguments)
        if (a.startsWith(QLatin1String("--profile-dir=")))
            return a.mid(14);
    // "--profile-dir=" is 14 characters long, so "--profile-dir=/tmp/p" gave "/tmp/p" above.
    // Without either form the platform's data location is used.
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(base).filePath(QStringLiteral("Tovren"));
}

void PreferenceStore::load() {
    QFile file(m_path);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly))
        return;
    QByteArray bytes = file.readAll();
    file.close();
    // The last argument turns exceptions off: bad input yields a discarded value instead. An empty
    // file counts as damaged too.
    auto doc = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        // Keep the damaged file for inspection; start empty.
        m_quarantined = m_path + QStringLiteral(".damaged-") +
                        QString::number(QDateTime::currentMSecsSinceEpoch());
        QFile::rename(m_path, m_quarantined);
        return;
    }
    // Only the three types of Value are taken over. Fractions, nulls, arrays and nested objects
    // are skipped, and are therefore gone from the file after the next write.
    for (auto& [key, v] : doc.items()) {
        if (v.is_string())
            m_values[key] = v.get<std::string>();
        else if (v.is_boolean())
            m_values[key] = v.get<bool>();
        else if (v.is_number_integer())
            m_values[key] = v.get<int64_t>();
    }
}

// The caller must already hold m_mutex; it is not recursive, so locking here again would deadlock.
void PreferenceStore::persistLocked() {
    nlohmann::json doc = nlohmann::json::object();
    // Each value is written with its own JSON type, which is how load() finds the right
    // alternative again.
    for (const auto& [key, v] : m_values)
        std::visit([&](const auto& x) { doc[key] = x; }, v);
    // Invalid UTF-8 is replaced instead of making dump() throw, so one bad string cannot stop the
    // whole store from being saved.
    const std::string text = doc.dump(1, ' ', false, nlohmann::json::error_handler_t::replace);

    // Write a new file beside the old one and rename it over: a reader, a crash or a kill at any
    // moment sees either the old or the new file, never a mix. No fsync: it costs milliseconds on
    // the UI thread per write, and a process that dies keeps its written pages anyway.
    namespace fs = std::filesystem;
    const fs::path target(QFile::encodeName(m_path).toStdString());
    fs::path temp = target;
    temp += ".new";
    std::error_code ec;
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        // Access is narrowed to the owner before any content is written, and the rename carries
        // these permissions over to the final file.
        fs::permissions(temp, fs::perms::owner_read | fs::perms::owner_write, ec);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        // Closing flushes the buffer, so a full disk can still show up here; the stream is checked
        // only afterwards.
        out.close();
        m_lastWriteOk = !out.fail() && !ec;
    }
    if (m_lastWriteOk)
        fs::rename(temp, target, ec);
    if (!m_lastWriteOk || ec) {
        m_lastWriteOk = false;
        // This call overwrites ec, so the failure has to be recorded in m_lastWriteOk first. The
        // previous file is left untouched.
        fs::remove(temp, ec);
    }
}

void PreferenceStore::set(const std::string& key, Value value) {
    std::lock_guard lock(m_mutex);
    m_values[key] = std::move(value);
    persistLocked();
}

// A key held under another type reads as absent: after setInt("a", 1), getString("a") gives
// nullopt while contains("a") is true.
template <typename T>
static std::optional<T> pick(const std::map<std::string, PreferenceStore::Value>& values,
                             const std::string& key) {
    auto it = values.find(key);
    if (it == values.end())
        return std::nullopt;
    if (const T* v = std::get_if<T>(&it->second))
        return *v;
    return std::nullopt;
}

std::optional<std::string> PreferenceStore::getString(const std::string& key) const {
    std::lock_guard lock(m_mutex);
    return pick<std::string>(m_values, key);
}

std::optional<int64_t> PreferenceStore::getInt(const std::string& key) const {
    std::lock_guard lock(m_mutex);
    return pick<int64_t>(m_values, key);
}

std::optional<bool> PreferenceStore::getBool(const std::string& key) const {
    std::lock_guard lock(m_mutex);
    return pick<bool>(m_values, key);
}

bool PreferenceStore::contains(const std::string& key) const {
    std::lock_guard lock(m_mutex);
    return m_values.count(key) != 0;
}

void PreferenceStore::setString(const std::string& key, std::string value) {
    set(key, std::move(value));
}
void PreferenceStore::setInt(const std::string& key, int64_t value) {
    set(key, value);
}
void PreferenceStore::setBool(const std::string& key, bool value) {
    set(key, value);
}

// Removing an absent key does not touch the disk.
void PreferenceStore::remove(const std::string& key) {
    std::lock_guard lock(m_mutex);
    if (m_values.erase(key))
        persistLocked();
}

// The counter rises under the same lock that empties the map, so a reader never sees the new count
// with old values. It is not saved and starts at 0 in each run.
void PreferenceStore::clear() {
    std::lock_guard lock(m_mutex);
    m_values.clear();
    ++m_wipes;
    persistLocked();
}

uint64_t PreferenceStore::wipes() const {
    std::lock_guard lock(m_mutex);
    return m_wipes;
}

bool PreferenceStore::lastWriteOk() const {
    std::lock_guard lock(m_mutex);
    return m_lastWriteOk;
}

// The lock is released once getString returns, so opening the secret does not hold up other
// readers. A marked value that cannot be opened gives nullopt, the same as an absent one.
std::optional<std::string> PreferenceStore::getProtected(const std::string& key) const {
    auto stored = getString(key);
    if (!stored)
        return std::nullopt;
    if (!m_secrets->isProtectedForm(*stored))
        return stored;  // stored in clear by an earlier version
    return m_secrets->unprotect(*stored);
}

bool PreferenceStore::setProtected(const std::string& key, const std::string& secret) {
    // Without working protection the secret is not written at all: it must never reach the disk
    // in clear.
    if (auto sealed = m_secrets->protect(secret)) {
        setString(key, std::move(*sealed));
        return true;
    }
    remove(key);
    return false;
}

// getString on such a key would return the scrambled text, so reads and writes must both go
// through this pair.
std::string PreferenceStore::getScrambled(const std::string& key) const {
    return Filter::sharedDecrypt(getString(key).value_or(std::string()));
}

void PreferenceStore::setScrambled(const std::string& key, std::string_view plain) {
    setString(key, Filter::sharedEncrypt(plain));
}
