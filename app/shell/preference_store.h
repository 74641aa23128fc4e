#pragma once

#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

class SecretBox;

// The UI module's persistent key-value store: texts, 64-bit integers and booleans. Loaded once,
// kept in memory, and written through to one JSON file on every change (atomically: a reader or a
// crash never sees a half-written file). Safe to use from the latency worker thread.
class PreferenceStore {
public:
    using Value = std::variant<std::string, int64_t, bool>;

    // Opens (or creates) the store in `dir`. A damaged file is moved aside and the store starts
    // empty.
    explicit PreferenceStore(const QString& dir);
    ~PreferenceStore();
    PreferenceStore(const PreferenceStore&) = delete;
    PreferenceStore& operator=(const PreferenceStore&) = delete;

    // The per-user data folder, or `--profile-dir DIR` when the command line gives one.
    static QString defaultDirectory(const QStringList& arguments);

    std::optional<std::string> getString(const std::string& key) const;
    std::optional<int64_t> getInt(const std::string& key) const;
    std::optional<bool> getBool(const std::string& key) const;
    bool contains(const std::string& key) const;

    void setString(const std::string& key, std::string value);
    void setInt(const std::string& key, int64_t value);
    void setBool(const std::string& key, bool value);
    void remove(const std::string& key);
    void clear();
    // How many times the store was cleared: work started before a wipe compares it to drop
    // results that belong to the account that is gone.
    uint64_t wipes() const;

    // Secrets (the session token) are kept under the platform's per-user protection. A value that
    // an earlier version stored in clear is still returned.
    std::optional<std::string> getProtected(const std::string& key) const;
    // False when the secret could not be protected: it is then not kept at all (any earlier value
    // of the key is removed too), never kept in clear.
    bool setProtected(const std::string& key, const std::string& secret);

    // Values kept scrambled with the stored-text scrambler (the document and the ping list). An
    // absent value reads as the empty text.
    std::string getScrambled(const std::string& key) const;
    void setScrambled(const std::string& key, std::string_view plain);

    QString filePath() const { return m_path; }
    // The file of the damaged store moved aside at open, if any.
    QString quarantinedPath() const { return m_quarantined; }
    // False when the last write to disk failed (the value is still held in memory).
    bool lastWriteOk() const;

private:
    void set(const std::string& key, Value value);
    void load();
    void persistLocked();

    QString m_dir;
    QString m_path;
    QString m_quarantined;
    std::unique_ptr<SecretBox> m_secrets;
    mutable std::mutex m_mutex;
    std::map<std::string, Value> m_values;
    bool m_lastWriteOk = true;
    uint64_t m_wipes = 0;
};
