/*
 * Parses, serializes and hands out the misbehaviours that replace or delay normal answers.
 * Fault::fromJson turns a JSON request into a checked Fault, FaultPlan keeps one per path, and
 * take() picks the one for a request while using up its count. The toJson functions report what is
 * still pending.
 */
#include "fault_plan.h"

#include <QHttpServerResponder>
#include <QMetaEnum>

namespace {

constexpr int kMaxDelayMs = 120000;

const char* kindName(Fault::Kind kind) {
    switch (kind) {
        case Fault::Kind::Status:
            return "status";
        case Fault::Kind::Garbage:
            return "garbage";
        case Fault::Kind::NonObject:
            return "nonobject";
        case Fault::Kind::Slow:
            return "slow";
        case Fault::Kind::Drop:
            return "drop";
    }
    return "";
}

}  // namespace

// Expects `spec` to be a JSON object, because value() throws on other types; a missing key falls
// back to the default given here. `error` is written only when nullopt is returned.
std::optional<Fault> Fault::fromJson(const nlohmann::ordered_json& spec, QString* error) {
    Fault f;
    const std::string kind = spec.value("kind", std::string());
    if (kind == "status") {
        f.kind = Kind::Status;
        f.status = spec.value("status", 0);
        // Only the codes the HTTP layer has a reason phrase for.
        const QMetaEnum codes = QMetaEnum::fromType<QHttpServerResponder::StatusCode>();
        if (f.status < 200 || f.status > 599 || !codes.valueToKey(f.status)) {
            *error = QStringLiteral("status must be a known HTTP status from 200 to 599");
            return std::nullopt;
        }
    } else if (kind == "garbage") {
        f.kind = Kind::Garbage;
    } else if (kind == "nonobject") {
        f.kind = Kind::NonObject;
    } else if (kind == "slow") {
        f.kind = Kind::Slow;
        f.delayMs = spec.value("delay_ms", 0);
        if (f.delayMs < 1 || f.delayMs > kMaxDelayMs) {
            *error = QStringLiteral("delay_ms must be 1 to %1").arg(kMaxDelayMs);
            return std::nullopt;
        }
    } else if (kind == "drop") {
        f.kind = Kind::Drop;
    } else {
        *error = QStringLiteral("kind must be status, garbage, nonobject, slow, drop or none");
        return std::nullopt;
    }
    // An absent "times" becomes -1, meaning no end. Zero is refused because take() would never
    // count it down and so would treat it as endless.
    f.remaining = spec.value("times", -1);
    if (f.remaining == 0 || f.remaining < -1) {
        *error = QStringLiteral("times must be positive (or absent for no end)");
        return std::nullopt;
    }
    return f;
}

nlohmann::ordered_json Fault::toJson() const {
    nlohmann::ordered_json j = {{"kind", kindName(kind)}};
    if (kind == Kind::Status)
        j["status"] = status;
    if (kind == Kind::Slow)
        j["delay_ms"] = delayMs;
    j["times"] = remaining;
    return j;
}

std::optional<Fault> FaultPlan::take(const QString& path) {
    for (const QString& key : {path, QStringLiteral("*")}) {
        auto it = m_faults.find(key);
        if (it == m_faults.end())
            continue;
        // Copied before the erase below invalidates the iterator. With times 2, the first call
        // leaves 1, the second reaches 0 and removes the entry, and the third finds nothing; -1 is
        // never decremented.
        Fault f = *it;
        if (it->remaining > 0 && --it->remaining == 0)
            m_faults.erase(it);
        return f;
    }
    return std::nullopt;
}

nlohmann::ordered_json FaultPlan::toJson() const {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it)
        j[it.key().toStdString()] = it->toJson();
    return j;
}
