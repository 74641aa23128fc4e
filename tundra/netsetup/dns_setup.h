#pragma once

#include <optional>
#include <string>
#include <vector>

#include "state_store.h"
#include "tunnel_config.h"

// The machine's DNS while the tunnel is up. Where systemd-resolved answers the machine's look-ups
// (resolv.conf names only its stub), the servers go on the tunnel's link with the routing domain
// "~.", so every name is asked there; resolved forgets them when the link goes. Elsewhere
// /etc/resolv.conf is rewritten in place (it can be a bind mount, which a rename would not
// replace), after its old text and ours were saved beside the record.
namespace tundra::net {

// The servers of the `nameserver` lines of a resolv.conf, as written.
std::vector<std::string> nameservers(const std::string& text);

// True when `text` (a resolv.conf) sends every look-up to systemd-resolved's local stub.
bool namesOnlyResolvedStub(const std::string& text);

// How the machine's look-ups reach the tunnel's DNS servers:
// - Resolved: the servers go on the tunnel's link in systemd-resolved;
// - ResolvConf: /etc/resolv.conf is rewritten (root, or a user who may write it);
// - Capture: with the network right alone and neither of those, the machine keeps asking its own
//   nameservers (`captured`), DNS to them is routed into the tunnel, and the engine carries it to
//   `target`. A nameserver on this machine (a local cache) cannot be captured that way: `error`.
struct DnsPlan {
    enum class Way { Resolved, ResolvConf, Capture };
    Way way = Way::ResolvConf;
    std::vector<Address> captured;
    Address target;
    std::string error;
};
DnsPlan planDns(const std::string& resolvConf, bool mayWrite, const TunnelConfig& config);
// The plan for this machine's /etc/resolv.conf and this process's rights.
DnsPlan planMachineDns(const TunnelConfig& config);

// True when the resolv.conf at `path` names only systemd-resolved's stub.
bool sendsToResolved(const std::string& path);

// Our resolv.conf for `servers` (the first three: the C library reads no more).
std::string resolvConfText(const std::vector<Address>& servers);

// systemd-resolved over the system bus. "" on success, else why not.
std::string resolvedSetLink(int ifindex, const std::vector<Address>& servers);
void resolvedRevertLink(int ifindex);

// The resolv.conf in use, with links followed; empty when there is none.
std::string resolvConfPath();

// Saves the current text of `path` and ours in `store`, then writes ours in place. "" or why not.
// The caller records the change before calling.
std::string replaceResolvConf(StateStore& store, const std::string& path,
                              const std::vector<Address>& servers);
// Writes other servers over our text while the file still holds it (and keeps the saved one).
std::string rewriteResolvConf(StateStore& store, const std::string& path,
                              const std::vector<Address>& servers);
// Puts the saved text back, but only while the file still holds what we wrote: a newer text
// from someone else (a DHCP client) is left alone.
void restoreResolvConf(StateStore& store, const std::string& path);

}  // namespace tundra::net
