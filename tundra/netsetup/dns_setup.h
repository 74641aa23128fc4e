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

// True when `text` (a resolv.conf) sends every look-up to systemd-resolved's local stub.
bool namesOnlyResolvedStub(const std::string& text);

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
// Puts the saved text back, but only while the file still holds what we wrote: a newer text
// from someone else (a DHCP client) is left alone.
void restoreResolvConf(StateStore& store, const std::string& path);

}  // namespace tundra::net
