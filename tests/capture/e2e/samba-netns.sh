#!/usr/bin/env bash
# Two network namespaces joined by a veth pair, with a private smbd in the server one.
#   samba-netns.sh up TAG DIR    builds them (DIR: empty private folder), starts smbd
#   samba-netns.sh down TAG DIR  stops smbd, removes namespaces and links; always succeeds
# Server namespace vsrv-TAG (10.99.0.1 on veth vs-TAG), client vcli-TAG (10.99.0.2 on vc-TAG).
set -u
cmd=$1 tag=$2 dir=$3
srv=vsrv-$tag cli=vcli-$tag
vs=vs-$tag vc=vc-$tag

down() {
    if [ -f "$dir/smbd.pid" ]; then
        pid=$(cat "$dir/smbd.pid")
        kill -TERM "$pid" 2>/dev/null
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$pid" 2>/dev/null
        rm -f "$dir/smbd.pid"
    fi
    # Whatever still runs inside the namespaces (smbd children, clients) goes with them.
    for ns in "$srv" "$cli"; do
        pids=$(ip netns pids "$ns" 2>/dev/null)
        [ -n "$pids" ] && kill -KILL $pids 2>/dev/null
    done
    ip netns del "$srv" 2>/dev/null
    ip netns del "$cli" 2>/dev/null
    ip link del "$vs" 2>/dev/null
    return 0
}

up() {
    set -e
    ip netns add "$srv"
    ip netns add "$cli"
    ip link add "$vs" type veth peer name "$vc"
    ip link set "$vs" netns "$srv"
    ip link set "$vc" netns "$cli"
    ip -n "$srv" addr add 10.99.0.1/24 dev "$vs"
    ip -n "$cli" addr add 10.99.0.2/24 dev "$vc"
    ip -n "$srv" link set lo up
    ip -n "$cli" link set lo up
    ip -n "$srv" link set "$vs" up
    ip -n "$cli" link set "$vc" up

    mkdir -p "$dir"/{private,lock,state,cache,pid,ncalrpc,log,share,sambalog}
    chmod 0777 "$dir/share"
    chmod 0755 "$dir"
    # The share's existing content the session works on.
    mkdir "$dir/share/existing"
    printf 'hello\n' > "$dir/share/readme.txt"
    chmod -R a+rwX "$dir/share"
    cat > "$dir/smb.conf" <<CONF
[global]
    server role = standalone server
    server min protocol = NT1
    ntlm auth = ntlmv1-permitted
    map to guest = Bad User
    guest account = nobody
    interfaces = 10.99.0.1/24
    bind interfaces only = yes
    smb ports = 445 139
    disable netbios = yes
    private dir = $dir/private
    lock directory = $dir/lock
    state directory = $dir/state
    cache directory = $dir/cache
    pid directory = $dir/pid
    ncalrpc dir = $dir/ncalrpc
    log file = $dir/log/log.%m
    load printers = no
    printing = bsd
    printcap name = /dev/null
    disable spoolss = yes
    unix extensions = no
    dos charset = CP866
[share]
    path = $dir/share
    read only = no
    guest ok = yes
    guest only = yes
    create mask = 0666
    directory mask = 0777
CONF
    # smbd keeps its own log folder: give it a private one.
    ip netns exec "$srv" unshare -m --propagation private sh -c \
        "{ [ ! -d /var/log/samba ] || mount --bind '$dir/sambalog' /var/log/samba; } && exec smbd --foreground --debug-stdout -s '$dir/smb.conf'" \
        > "$dir/smbd.out" 2>&1 &
    echo $! > "$dir/smbd.pid"
    for _ in $(seq 100); do
        if ip netns exec "$cli" bash -c 'exec 3<>/dev/tcp/10.99.0.1/445' 2>/dev/null; then
            return 0
        fi
        sleep 0.1
    done
    echo "smbd did not start" >&2
    cat "$dir/smbd.out" >&2
    return 1
}

case $cmd in
up) up || { down; exit 1; } ;;
down) down ;;
esac
