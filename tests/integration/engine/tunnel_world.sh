#!/usr/bin/env bash
# The network the tunnel tests and the tunnel benchmark run in, made of three namespaces:
#   PREFIX-c  the client: a TUN device PREFIX-t (198.18.0.1/30, the default route) and a link to
#             the proxy (198.18.1.1/30)
#   PREFIX-p  the proxy: 198.18.1.2/30 towards the client, 198.18.2.1/30 towards the web; it
#             does not forward, so the client reaches the web only through a proxy running here
#   PREFIX-w  the web: 198.18.2.2/30, reachable only from the proxy
# usage: tunnel_world.sh up PREFIX | down PREFIX   (PREFIX: at most 9 characters)
set -euo pipefail
action=${1:?up or down}
p=${2:?prefix}

down() {
  for ns in "$p-c" "$p-p" "$p-w"; do
    ip netns del "$ns" 2>/dev/null || true
  done
}

if [ "$action" = down ]; then
  down
  exit 0
fi

down
trap 'down' ERR
for ns in "$p-c" "$p-p" "$p-w"; do
  ip netns add "$ns"
  ip -n "$ns" link set lo up
done

ip link add "$p-cp" netns "$p-c" type veth peer name "$p-pc" netns "$p-p"
ip link add "$p-pw" netns "$p-p" type veth peer name "$p-wp" netns "$p-w"
ip -n "$p-c" addr add 198.18.1.1/30 dev "$p-cp"
ip -n "$p-p" addr add 198.18.1.2/30 dev "$p-pc"
ip -n "$p-p" addr add 198.18.2.1/30 dev "$p-pw"
ip -n "$p-w" addr add 198.18.2.2/30 dev "$p-wp"
ip -n "$p-c" link set "$p-cp" up
ip -n "$p-p" link set "$p-pc" up
ip -n "$p-p" link set "$p-pw" up
ip -n "$p-w" link set "$p-wp" up
ip netns exec "$p-p" sysctl -qw net.ipv4.ip_forward=0

ip -n "$p-c" tuntap add dev "$p-t" mode tun
ip -n "$p-c" addr add 198.18.0.1/30 dev "$p-t"
ip -n "$p-c" link set "$p-t" up mtu 1500
ip -n "$p-c" route add default dev "$p-t"
