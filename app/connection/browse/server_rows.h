#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

// What a server row shows, worked out from the entries alone so it can be checked without a view.
namespace serverrows {

using Json = nlohmann::ordered_json;

// The latency badge: its text and its tone ("green", "amber", "red", "grey").
struct LatencyBadge {
    QString text;
    QString tone;
    bool operator==(const LatencyBadge&) const = default;
};

// The badge for an entry's `ping`; none when the entry has no ping, an empty one or one that is
// not a number. A ping of exactly 500 ms counts as amber: it is already past the green band.
std::optional<LatencyBadge> latencyBadge(const Json& entry);

// The badge images after the latency, in order: half, the core, then exactly one of
// free / time / vip.
QStringList badgeImages(const Json& entry);

// True when the grouped list holds nothing but the automatic key.
bool isEmptyList(const Json& groups);

// Whether a group card starts expanded: it is the open group, or no group has been opened yet
// and it holds the chosen server.
bool groupExpanded(const std::string& group, const Json& entries, const std::string& openGroup,
                   const std::string& chosenId);

// The group cards after the automatic key, each a map with name, caption, icon, count, expanded
// and servers (id, name, icon, pingText, pingTone, badges, selected).
QVariantList buildCards(const Json& groups, const std::string& openGroup,
                        const std::string& chosenId);

}  // namespace serverrows
