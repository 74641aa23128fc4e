#pragma once

#include <string>
#include <vector>

// The keys of the bridge's Start map, in the order of the wire contract.
inline const std::vector<std::string> kStartKeys = {"APPNAME",
                                                    "APPURL",
                                                    "TOKEN",
                                                    "DEVICEID",
                                                    "VERSION",
                                                    "UA",
                                                    "APP",
                                                    "SERVERID",
                                                    "SERVERNAME",
                                                    "SERVERCONFIG",
                                                    "SERVERCORE",
                                                    "ROUTINGMODE",
                                                    "MTU",
                                                    "SOCKSPORT",
                                                    "LOCAL_DNS",
                                                    "LOCAL_DNS_PORT",
                                                    "DNS",
                                                    "PREF_PREFER_IPV6",
                                                    "UPDATEWAIT",
                                                    "CONNTEXT",
                                                    "SINGMEM",
                                                    "SING_WS",
                                                    "SING_NDR",
                                                    "SING_EAR",
                                                    "NEPTNSIP",
                                                    "NEPTSUBNIP",
                                                    "NEIPv4SettingsIP",
                                                    "NEIPv6SettingsIP",
                                                    "NEIPv6PrefixL",
                                                    "IOSLDIP",
                                                    "XMEMLIMIT",
                                                    "LOGDIR"};
