#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <deque>
#include <nlohmann/json.hpp>

// What the service has been told and what it has "sent", kept in memory for the scenario
// controls. Nothing here is written to the log.

struct StatusReport {
    qint64 seq = 0;
    qint64 atMs = 0;
    QList<QPair<QByteArray, QByteArray>> headers;  // as they arrived, all of them
};

class ReportLog {
public:
    enum class Answer { Auto, Active, Inactive };

    const StatusReport& add(QList<QPair<QByteArray, QByteArray>> headers);
    // Reports with a sequence number above `after`.
    nlohmann::ordered_json toJson(qint64 after = 0) const;
    void clear() { m_reports.clear(); }

    Answer answer() const { return m_answer; }
    void setAnswer(Answer a) { m_answer = a; }

private:
    static constexpr size_t kMaxReports = 10000;
    std::deque<StatusReport> m_reports;
    qint64 m_nextSeq = 1;
    Answer m_answer = Answer::Auto;
};

struct Mail {
    qint64 atMs = 0;
    QString to, subject, link;
};

// The mails the service would send: verification and password-reset links.
class Outbox {
public:
    void add(Mail mail);
    nlohmann::ordered_json toJson() const;
    void clear() { m_mails.clear(); }

private:
    static constexpr size_t kMaxMails = 1000;
    std::deque<Mail> m_mails;
};
