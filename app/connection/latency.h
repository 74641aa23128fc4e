#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

// Latency measurement of server endpoints: plain functions, usable on any thread.
namespace latency {

using Json = nlohmann::ordered_json;

// "host:port" texts named by a core configuration's outbounds (servers, vnext, peers,
// server/server_port), first occurrence kept.
std::vector<std::string> extractEndpoints(const Json& coreConfig);

// The endpoints of a server entry: its `config` decoded (Base64, UTF-8, JSON object). A config
// that does not decode gives none.
std::vector<std::string> endpointsOfServer(const Json& entry);

// Time to open a TCP connection to "host:port" (name resolution included), in microseconds; nullopt
// when it fails or takes longer than `timeout`. Only the first two ":"-pieces are used. Every
// address the name resolves to is tried in turn, within the same `timeout`.
std::optional<int64_t> connectMicros(const std::string& endpoint,
                                     std::chrono::milliseconds timeout);

// The same for a host's resolved addresses (IP literals, in order) and a port: the time until the
// first of them takes the connection.
std::optional<int64_t> connectFirstMicros(const std::vector<std::string>& addresses, uint16_t port,
                                          std::chrono::milliseconds timeout);

// 0 without endpoints, -1 with endpoints but no sample, else the ceiling of the mean sample in
// milliseconds (never 0 for a measured server).
int64_t pingOf(bool hadEndpoints, const std::vector<int64_t>& samplesMicros);

// Measures every server of the document text (endpoints one after another) and returns the ping
// list [{"id":..,"ping":..}] in document order.
Json measureDocument(const std::string& documentText, std::chrono::milliseconds timeout);

}  // namespace latency
