# Sourced by the shell tests that capture for real: two network namespaces
# joined by a veth pair, each end with its address, up, with loopback up.
# The caller removes the namespaces (ip netns del), which takes the pair along.
# Usage: make_veth_pair HOST_NS PEER_NS HOST_IF PEER_IF HOST_IP PEER_IP
make_veth_pair() {
    local host_ns=$1 peer_ns=$2 host_if=$3 peer_if=$4 host_ip=$5 peer_ip=$6 ns
    ip netns add "$host_ns"
    ip netns add "$peer_ns"
    ip link add "$host_if" netns "$host_ns" type veth peer name "$peer_if" netns "$peer_ns"
    ip -n "$host_ns" addr add "$host_ip/24" dev "$host_if"
    ip -n "$peer_ns" addr add "$peer_ip/24" dev "$peer_if"
    for ns in "$host_ns" "$peer_ns"; do
        ip -n "$ns" link set lo up
    done
    ip -n "$host_ns" link set "$host_if" up
    ip -n "$peer_ns" link set "$peer_if" up
}

# Names of a pair of the calling test's own, told apart by LETTER and the
# shell's process id: host_ns, peer_ns (nivlor-LETTERh/p PID) and their ends
# host_if, peer_if (nvLETTERh/p PID), short enough for an interface name.
# Usage: name_veth_pair LETTER
name_veth_pair() {
    host_ns=nivlor-${1}h$$
    peer_ns=nivlor-${1}p$$
    host_if=nv${1}h$$
    peer_if=nv${1}p$$
}
