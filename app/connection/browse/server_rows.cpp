/*
 * Turns JSON server entries and grouped lists into the plain Qt maps and lists a view can show.
 * buildCards walks the groups, asks groupExpanded about each card and has serverRow fill one map
 * per entry, which takes its latency from latencyBadge and its images from badgeImages. Nothing is
 * remembered between calls, so the open group and the chosen id are passed in each time.
 */
#include "connection/browse/server_rows.h"

#include <QVariantMap>

#include "connection/server_manager.h"
#include "shell/config_document.h"

namespace serverrows {

namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

bool pingPresent(const Json& entry) {
    auto it = entry.find("ping");
    if (it == entry.end() || it->is_null())
        return false;
    // get_ref throws when the value is not a string, so the is_string test has to come first.
    return !(it->is_string() && it->get_ref<const std::string&>().empty());
}

QVariantMap serverRow(const Json& entry, const std::string& chosenId) {
    // An entry without an id gets an empty one, which the selected test below rejects; otherwise
    // it would match an empty chosenId.
    const std::string id = servers::idOf(entry).value_or("");
    QVariantMap row{{"id", qs(id)},
                    {"name", qs(configdoc::text(entry, "name"))},
                    {"icon", qs(configdoc::text(entry, "icon"))},
                    {"badges", badgeImages(entry)},
                    {"selected", !id.empty() && id == chosenId}};
    if (auto badge = latencyBadge(entry)) {
        row.insert("pingText", badge->text);
        row.insert("pingTone", badge->tone);
    } else {
        // Both keys are set even without a badge, so a row has the same keys either way.
        row.insert("pingText", QString());
        row.insert("pingTone", QString());
    }
    return row;
}

}  // namespace

std::optional<LatencyBadge> latencyBadge(const Json& entry) {
    if (!entry.is_object() || !pingPresent(entry))
        return std::nullopt;
    const std::optional<int64_t> ping = servers::pingOf(entry);
    if (!ping)
        return std::nullopt;
    const QString number = QString::number(*ping);
    // Zero and negative pings come before the bands, since both are below 500 and would turn
    // green. So 0 gives "-" in grey, -1 gives "-1" in red without a unit, 499 gives "499ms" in
    // green, 799 is amber and 800 red.
    if (*ping == 0)
        return LatencyBadge{QStringLiteral("-"), QStringLiteral("grey")};
    if (*ping < 0)
        return LatencyBadge{number, QStringLiteral("red")};
    if (*ping < 500)
        return LatencyBadge{number + QStringLiteral("ms"), QStringLiteral("green")};
    if (*ping < 800)
        return LatencyBadge{number + QStringLiteral("ms"), QStringLiteral("amber")};
    return LatencyBadge{number + QStringLiteral("ms"), QStringLiteral("red")};
}

QStringList badgeImages(const Json& entry) {
    QStringList images;
    if (configdoc::text(entry, "traffic_type") == "half")
        images << QStringLiteral("half.png");
    const std::string core = configdoc::text(entry, "core");
    if (core == "xray")
        images << QStringLiteral("xray.png");
    if (core == "sing")
        images << QStringLiteral("sing.png");
    const std::string type = configdoc::text(entry, "type");
    if (type == "free")
        images << QStringLiteral("free.png");
    else if (type == "test")
        images << QStringLiteral("time.png");
    else
        images << QStringLiteral("vip.png");
    return images;
}

bool isEmptyList(const Json& groups) {
    return !groups.is_object() || groups.size() <= 1;
}

bool groupExpanded(const std::string& group, const Json& entries, const std::string& openGroup,
                   const std::string& chosenId) {
    if (group == openGroup)
        return true;
    // A non-empty openGroup that matches no group, such as the "null" stored by
    // ServerState::toggleGroup, keeps every card closed, even the one holding the chosen server.
    return openGroup.empty() && servers::checkExpendedItem(chosenId, entries);
}

QVariantList buildCards(const Json& groups, const std::string& openGroup,
                        const std::string& chosenId) {
    QVariantList cards;
    if (!groups.is_object())
        return cards;
    // ordered_json keeps insertion order, so the first key is the one put in first; a sorting JSON
    // type could make this loop skip a real group.
    bool first = true;
    for (const auto& [name, entries] : groups.items()) {
        if (first) {  // the automatic key is the automatic row, not a card
            first = false;
            continue;
        }
        // This check also protects entries.front() below, which is undefined on an empty array.
        if (!entries.is_array() || entries.empty())
            continue;
        QVariantList rows;
        for (const auto& entry : entries)
            if (entry.is_object())
                rows.append(serverRow(entry, chosenId));
        const Json& head = entries.front();
        cards.append(QVariantMap{{"name", qs(name)},
                                 {"caption", qs(configdoc::text(head, "subname"))},
                                 {"icon", qs(configdoc::text(head, "icon"))},
                                 {"count", int(entries.size())},
                                 {"expanded", groupExpanded(name, entries, openGroup, chosenId)},
                                 {"servers", rows}});
    }
    return cards;
}

}  // namespace serverrows
