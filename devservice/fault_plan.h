#pragma once

#include <QHash>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

// Misbehaviour on demand, per endpoint path ("api", "api/signin", "index/url", ...) or for every
// path ("*"). The control path itself never fails.
struct Fault {
    enum class Kind { Status, Garbage, NonObject, Slow, Drop };
    Kind kind = Kind::Status;
    int status = 500;    // Status: the HTTP status to answer with
    int delayMs = 0;     // Slow: how long the normal answer is held back
    int remaining = -1;  // how many more requests it hits; -1 until cleared

    static std::optional<Fault> fromJson(const nlohmann::ordered_json& spec, QString* error);
    nlohmann::ordered_json toJson() const;
};

class FaultPlan {
public:
    void set(const QString& path, Fault fault) { m_faults.insert(path, fault); }
    void clear(const QString& path) { m_faults.remove(path); }
    void clearAll() { m_faults.clear(); }
    // The fault that hits this request, counting it down; a path's own fault before "*".
    std::optional<Fault> take(const QString& path);
    nlohmann::ordered_json toJson() const;

private:
    QHash<QString, Fault> m_faults;
};
