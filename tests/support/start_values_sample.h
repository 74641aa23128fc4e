#pragma once

// A Start call whose every text is "v-" followed by its own wire key (UPDATEWAIT is 7), written
// field by field: a value read from or written to the wrong key shows at once.

#include <string>

#include "bridge_contract.h"

inline bridge::StartValues startValuesNamedByKey() {
    return {.APPNAME = "v-APPNAME",
            .APPURL = "v-APPURL",
            .TOKEN = "v-TOKEN",
            .DEVICEID = "v-DEVICEID",
            .VERSION = "v-VERSION",
            .UA = "v-UA",
            .APP = "v-APP",
            .SERVERID = "v-SERVERID",
            .SERVERNAME = "v-SERVERNAME",
            .SERVERCONFIG = "v-SERVERCONFIG",
            .SERVERCORE = "v-SERVERCORE",
            .ROUTINGMODE = "v-ROUTINGMODE",
            .MTU = "v-MTU",
            .SOCKSPORT = "v-SOCKSPORT",
            .LOCAL_DNS = "v-LOCAL_DNS",
            .LOCAL_DNS_PORT = "v-LOCAL_DNS_PORT",
            .DNS = "v-DNS",
            .PREF_PREFER_IPV6 = "v-PREF_PREFER_IPV6",
            .UPDATEWAIT = 7,
            .CONNTEXT = "v-CONNTEXT",
            .SINGMEM = "v-SINGMEM",
            .SING_WS = "v-SING_WS",
            .SING_NDR = "v-SING_NDR",
            .SING_EAR = "v-SING_EAR",
            .NEPTNSIP = "v-NEPTNSIP",
            .NEPTSUBNIP = "v-NEPTSUBNIP",
            .NEIPv4SettingsIP = "v-NEIPv4SettingsIP",
            .NEIPv6SettingsIP = "v-NEIPv6SettingsIP",
            .NEIPv6PrefixL = "v-NEIPv6PrefixL",
            .IOSLDIP = "v-IOSLDIP",
            .XMEMLIMIT = "v-XMEMLIMIT",
            .LOGDIR = "v-LOGDIR"};
}

// The fields in which two Start calls differ, by wire key ("" when they are equal).
inline std::string startValuesDifferences(const bridge::StartValues& a,
                                          const bridge::StartValues& b) {
    std::string out;
    const viewhost::EncodableMap ma = a.toMap();
    const viewhost::EncodableMap mb = b.toMap();
    for (size_t i = 0; i < ma.size(); ++i)
        if (!(ma.entries()[i].second == mb.entries()[i].second))
            out += viewhost::describe(ma.entries()[i].first) + ": " +
                   viewhost::describe(ma.entries()[i].second) + " vs " +
                   viewhost::describe(mb.entries()[i].second) + "; ";
    return out;
}
