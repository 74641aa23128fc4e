/*
 * Keeps bounded in-memory histories of status reports and mails, and lists them as JSON, oldest
 * first. When a history is full, its oldest entry makes room for the new one.
 */
#include "records.h"

#include <QDateTime>

// The returned reference holds until that report is dropped or cleared; later additions to a
// deque's end do not move it.
const StatusReport& ReportLog::add(QList<QPair<QByteArray, QByteArray>> headers) {
    if (m_reports.size() >= kMaxReports)
        m_reports.pop_front();
    // Numbers keep rising after clear(), so a reader's last seen `after` value stays usable.
    m_reports.push_back({m_nextSeq++, QDateTime::currentMSecsSinceEpoch(), std::move(headers)});
    return m_reports.back();
}

nlohmann::ordered_json ReportLog::toJson(qint64 after) const {
    auto list = nlohmann::ordered_json::array();
    for (const StatusReport& r : m_reports) {
        if (r.seq <= after)
            continue;
        // Written as [name, value] pairs, not an object, to keep the order and repeated names.
        auto headers = nlohmann::ordered_json::array();
        for (const auto& [name, value] : r.headers)
            headers.push_back({name.toStdString(), value.toStdString()});
        list.push_back({{"seq", r.seq}, {"at", r.atMs}, {"headers", headers}});
    }
    return list;
}

void Outbox::add(Mail mail) {
    if (m_mails.size() >= kMaxMails)
        m_mails.pop_front();
    m_mails.push_back(std::move(mail));
}

nlohmann::ordered_json Outbox::toJson() const {
    auto list = nlohmann::ordered_json::array();
    for (const Mail& m : m_mails) {
        list.push_back({{"at", m.atMs},
                        {"to", m.to.toStdString()},
                        {"subject", m.subject.toStdString()},
                        {"link", m.link.toStdString()}});
    }
    return list;
}
