// DNS pick and log rewrite over a server's core configuration (Base64 of UTF-8 JSON).

#include <algorithm>

#include "connection/config_core.h"
#include "shell/text_codec.h"

namespace configcore {

namespace {

// Only ASCII letters change, whatever the locale, so "xray" and "Xray" both compare equal to
// "XRAY"; other bytes pass through.
std::string upperAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// A member that is present and not null.
const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

// dns.servers when it is a non-empty list; nullptr when absent or empty. A dns or servers of
// another shape is a failure: the caller falls back to the default.
const Json* dnsServerList(const Json& doc) {
    const Json* dns = member(doc, "dns");
    if (!dns)
        return nullptr;
    if (!dns->is_object())
        throw std::invalid_argument("dns is not an object");
    const Json* servers = member(*dns, "servers");
    if (!servers)
        return nullptr;
    if (!servers->is_array())
        throw std::invalid_argument("dns.servers is not a list");
    return servers->empty() ? nullptr : servers;
}

// The member's text when it is an IP literal.
std::optional<std::string> ipMember(const Json& object, std::string_view key) {
    const Json* v = member(object, key);
    // The is_string() test must come first, because get_ref throws on any other type. An entry
    // that is not an object gives no member and so ends as nullopt too.
    if (v && v->is_string() && isIpLiteral(v->get_ref<const std::string&>()))
        return v->get<std::string>();
    return std::nullopt;
}

// Puts the comma before every item but the first, so one item comes back bare and an empty list
// gives an empty text.
std::string join(const std::vector<std::string>& items) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i)
            out += ',';
        out += items[i];
    }
    return out;
}

// A null member counts as absent and gives the fallback; any other value is copied as it is,
// whatever its type.
Json orDefault(const Json& log, std::string_view key, Json fallback) {
    const Json* v = member(log, key);
    return v ? *v : fallback;
}

}  // namespace

std::optional<Json> decodeCoreConfig(std::string_view base64) {
    auto bytes = textcodec::base64Decode(base64);
    if (!bytes || !textcodec::isValidUtf8(*bytes))
        return std::nullopt;
    // The false argument makes a syntax error come back as a discarded value instead of an
    // exception. The result may be any JSON value, so callers must not assume an object.
    auto doc = Json::parse(*bytes, nullptr, false);
    if (doc.is_discarded())
        return std::nullopt;
    return doc;
}

std::string getDNS(std::string_view core, std::string_view configBase64,
                   std::string_view defaultDns) {
    try {
        auto doc = decodeCoreConfig(configBase64);
        if (!doc)
            return std::string(defaultDns);
        const std::string kind = upperAscii(core);
        std::vector<std::string> taken;
        if (kind == "XRAY") {
            if (const Json* servers = dnsServerList(*doc)) {
                for (const Json& s : *servers) {
                    if (s.is_string()) {
                        if (isIpLiteral(s.get_ref<const std::string&>()))
                            taken.push_back(s.get<std::string>());
                    } else if (auto address = ipMember(s, "address")) {
                        taken.push_back(std::move(*address));
                    }
                }
            }
        } else if (kind == "SING") {
            if (const Json* servers = dnsServerList(*doc)) {
                // Unlike the XRAY branch, this one drops repeats: an entry whose "server" and
                // "address" hold the same IP adds it once.
                auto takeOnce = [&](std::optional<std::string> ip) {
                    if (ip && std::find(taken.begin(), taken.end(), *ip) == taken.end())
                        taken.push_back(std::move(*ip));
                };
                for (const Json& s : *servers) {
                    if (!s.is_object())
                        continue;
                    takeOnce(ipMember(s, "server"));
                    takeOnce(ipMember(s, "address"));
                }
            }
        }
        if (!taken.empty())
            return join(taken);
    } catch (const std::exception&) {
        // falls back to the default below
    }
    return std::string(defaultDns);
}

LogRewrite rewriteLog(std::string_view core, std::string_view configBase64,
                      std::string_view logPath) {
    // Made before anything is decoded, so each early return and the catch below hand back the
    // input text exactly.
    LogRewrite unchanged{std::string(configBase64), false};
    try {
        auto doc = decodeCoreConfig(configBase64);
        if (!doc || !doc->is_object())
            return unchanged;
        const std::string kind = upperAscii(core);
        const std::string path(logPath);
        bool replaced = false;
        // `log` is an iterator into *doc and is used for both reading and replacing, so the
        // top-level object must not gain or lose members while it is in use.
        auto log = doc->find("log");
        const bool hasLog = log != doc->end() && !log->is_null();
        if (hasLog && (kind == "XRAY" || kind == "SING") && !log->is_object())
            return unchanged;

        if (kind == "XRAY" && hasLog) {
            const Json* level = member(*log, "loglevel");
            // Only the exact string "none" keeps the log as it is; "None" or a number is
            // rewritten. A missing or null loglevel also leaves the log alone.
            if (level && !(level->is_string() && *level == "none")) {
                // Built apart from the old log because `level` points into it; assigning to *log
                // any earlier would destroy the value still to be copied. Old members not named
                // here are dropped.
                Json fresh = Json::object();
                fresh["access"] = path;
                fresh["error"] = path;
                fresh["loglevel"] = *level;
                fresh["dnsLog"] = orDefault(*log, "dnsLog", true);
                fresh["maskAddress"] = orDefault(*log, "maskAddress", "half");
                *log = std::move(fresh);  // in place: `log` keeps its position
                replaced = true;
            }
        } else if (kind == "SING" && hasLog) {
            const Json* disabled = member(*log, "disabled");
            // Only a literal true keeps the log as it is. {"disabled": false, "output": "x"}
            // becomes disabled false, level "warning", output `path` and timestamp false.
            if (disabled && !(disabled->is_boolean() && disabled->get<bool>())) {
                Json fresh = Json::object();
                fresh["disabled"] = false;
                fresh["level"] = orDefault(*log, "level", "warning");
                fresh["output"] = path;
                fresh["timestamp"] = false;
                *log = std::move(fresh);
                replaced = true;
            }
        }

        // Runs even when no log was replaced, so the returned Base64 can differ from the input in
        // spacing alone while `replaced` is false. dump() throws on text that is not UTF-8, such
        // as a bad log path, and the catch then returns the input.
        std::string text = doc->dump();
        if (!Json::accept(text))
            return unchanged;
        return {textcodec::base64Encode(text), replaced};
    } catch (const std::exception&) {
        return unchanged;
    }
}

}  // namespace configcore
