/*
 * Builds a configuration document in memory and writes it to a preference store as JSON text. The
 * document is returned by value and built anew on every call, so a test can change its own copy
 * before passing it to storeDocument().
 */
#pragma once

// A configuration document for the home screen's tests, with three servers: a free one, a test
// one and a VIP one, each with a core configuration.

#include <nlohmann/json.hpp>
#include <string>

#include "shell/config_document.h"
#include "shell/preference_store.h"
#include "shell/text_codec.h"

inline nlohmann::ordered_json homeDocument() {
    using Json = nlohmann::ordered_json;
    // The core configuration is carried as base64 text of its JSON, so a server's "config" is a
    // string and not a nested object.
    const auto config = [](int port) {
        return textcodec::base64Encode(
            Json{{"inbounds", Json::array({{{"port", port}, {"protocol", "socks"}}})}}.dump());
    };
    // The servers share a group, core and status and differ in id, name, type and port. The icon
    // follows from the id: "1" gives "fl_1".
    const auto server = [&](const char* id, const char* name, const char* type, int port) {
        return Json{{"id", id},
                    {"name", name},
                    {"icon", std::string("fl_") + id},
                    {"config", config(port)},
                    {"core", "xray"},
                    {"type", type},
                    {"status", "active"},
                    {"traffic_type", "N"},
                    {"catname", "EUROPE"},
                    {"subname", ""}};
    };
    // Numbers are given as strings, such as "1500", so a test that changes one should keep that
    // form.
    Json main = {{"PAYMENT", "ACTIVE"},     {"U_WINDOWS", "https://example.invalid/get"},
                 {"UPDATEWAIT", "5"},       {"ROUTINGMODE", "global"},
                 {"MTU", "1500"},           {"SOCKSPORT", "10808"},
                 {"LOCAL_DNS", "1.1.1.1"},  {"LOCAL_DNS_PORT", "53"},
                 {"DNS", "8.8.8.8"},        {"PREF_PREFER_IPV6", "N"},
                 {"SINGMEM", "N"},          {"SING_WS", "N"},
                 {"SING_NDR", "N"},         {"SING_EAR", "N"},
                 {"NEPTNSIP", "N"},         {"NEPTSUBNIP", "N"},
                 {"NEIPv4SettingsIP", "N"}, {"NEIPv6SettingsIP", "N"},
                 {"NEIPv6PrefixL", "N"},    {"IOSLDIP", "N"},
                 {"XMEMLIMIT", "N"}};
    Json user = {{"STATUS", "ACTIVE"}, {"VIP", "FALSE"},    {"EXPIRE_D", "0"},
                 {"EXPIRE_H", "0"},    {"TEST_TIME", "0"},  {"TEST_CONSUM", "0"},
                 {"ICN", "N"},         {"SHOWRELOAD", "N"}, {"SHOWLOG", "N"}};
    return Json{{"USER", user},
                {"MAIN_CONFIG", main},
                {"SERVERS", Json::array({server("1", "Free One", "free", 20001),
                                         server("2", "Test Two", "test", 20002),
                                         server("3", "Vip Three", "vip", 20003)})},
                {"PACKAGES", Json::array()}};
}

// Call this after any changes to the document, since later edits to the JSON object do not reach
// the text already written.
inline void storeDocument(PreferenceStore& store, const nlohmann::ordered_json& doc) {
    configdoc::write(store, doc.dump());
}
