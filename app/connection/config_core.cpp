#include "connection/config_core.h"

#include <QFile>
#include <QFileInfo>

#include "connection/vpn_manager.h"
#include "shell/config_document.h"
#include "shell/preference_store.h"

namespace {

QString toQString(const std::string& path) {
    return QString::fromStdString(path);
}

void truncateFile(const QString& path) {
    QFile file(path);
    (void)file.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

}  // namespace

ConfigCore::ConfigCore(VpnManager& bridge, PreferenceStore& store)
    : m_bridge(bridge), m_store(store) {}

QCoro::Task<std::string> ConfigCore::getConfigPath() {
    std::string dir = co_await m_bridge.cacheDir();
    // The host answers "ERROR" when it has no folder; a path under that text would be relative
    // to whatever the current directory is.
    if (dir.empty() || dir == "ERROR")
        throw CacheDirUnavailable();
    co_return dir + configcore::kLogFileName;
}

QCoro::Task<std::string> ConfigCore::editConfig(std::string core, std::string configBase64) {
    if (!configcore::decodeCoreConfig(configBase64))
        co_return configBase64;
    std::string logPath;
    try {
        logPath = co_await getConfigPath();
    } catch (const std::exception&) {
        co_return configBase64;
    }
    // The log of the connection about to start begins with an empty file.
    QFile::remove(toQString(logPath));
    configcore::LogRewrite result = configcore::rewriteLog(core, configBase64, logPath);
    if (result.logReplaced)
        setLogStatus(true);
    co_return std::move(result.config);
}

void ConfigCore::setLogStatus(bool inUse) {
    m_store.setBool(pref::kLogStatus, inUse);
}

QCoro::Task<bool> ConfigCore::getLogStatus() {
    if (m_store.getBool(pref::kLogStatus).value_or(false)) {
        const bool running = co_await m_bridge.isRunning();
        if (running)
            co_return true;
    }
    // Absent already reads as false: writing it would put a key back into a store that was
    // just wiped (the screens ask this every few seconds until the program ends).
    if (m_store.contains(pref::kLogStatus))
        setLogStatus(false);
    co_await deleteConfig();
    co_return false;
}

QCoro::Task<void> ConfigCore::deleteConfig() {
    try {
        const std::string path = co_await getConfigPath();
        if (QFileInfo::exists(toQString(path)))
            QFile::remove(toQString(path));
    } catch (const std::exception&) {
        // Nothing to delete without the host's folder; the next start deletes it anyway.
    }
}

QCoro::Task<void> ConfigCore::clearConfig() {
    const std::string path = co_await getConfigPath();
    const QFileInfo file(toQString(path));
    if (file.isFile() && file.size() > configcore::kMaxLogBytes)
        truncateFile(file.filePath());
}

QCoro::Task<void> ConfigCore::forceClearConfig() {
    const std::string path = co_await getConfigPath();
    const QFileInfo file(toQString(path));
    if (file.isFile())
        truncateFile(file.filePath());
}
