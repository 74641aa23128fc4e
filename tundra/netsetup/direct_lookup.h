#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tunnel_config.h"

// Name look-ups that leave the machine its own way while the tunnel is up. When the core is
// switched to another server given by name, the machine's DNS already points into the tunnel and
// no core carries it, so the system's resolver cannot answer. tundra-tun then asks the name
// servers that were in force before the tunnel, from a socket whose mark a rule of ours sends
// to the main table (network_setup.h), so only that question goes out around the tunnel.
namespace tundra::net {

// The name servers of a resolv.conf text, without loopback ones (a local forwarder would send
// the question into the tunnel).
std::vector<Address> nameserversIn(const std::string& resolvConf);

// The name servers in force before the tunnel changes them: those of /etc/resolv.conf, or where
// it names only systemd-resolved's stub, the upstream servers resolved lists for programs that
// bypass it.
std::vector<Address> currentNameservers();

// One DNS question for the IPv4 address of `name` (recursion desired); empty for a name that
// cannot be put in a question.
std::string addressQuestion(uint16_t id, const std::string& name);
// The first IPv4 address in the answer to question `id`; nullopt and a reason otherwise.
std::optional<Address> addressInAnswer(const std::string& answer, uint16_t id, std::string* error);

// Asks each server in turn (UDP, within `timeoutMs` for all, at least a second each) from
// sockets marked `mark`.
std::optional<Address> lookUpDirect(const std::string& name, const std::vector<Address>& servers,
                                    uint32_t mark, int timeoutMs, std::string* error);

}  // namespace tundra::net
