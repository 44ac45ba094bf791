#!/usr/bin/env bash
# extchanger on sshfs, against what renaming there costs a user: an sshd on 127.0.0.1 in a
# network namespace of the script's own (internal-sftp, keys made for the run), a folder of
# FOLDERS x FILES files, every one "*.img", mounted through it, and in interleaved, shuffled
# rounds: extchanger -y, a shell loop of `mv -n` per file, and a one-thread C loop of plain
# rename(2) per file (refrename -j1 -m plain), the least a rename of each file costs there.
#
#   bench/sshfs.sh [--folders 20] [--files 100] [--delay-ms 0[,MS...]] [--rounds 5] [--warmup 1]
#                  [--commands a,b,...] [--seed N] [--out PREFIX]
#
# Commands: ext_yes, mv_loop, ref_plain. --delay-ms: for each delay of the list, a mount of its
# own, whose ssh connection goes through delayline, which holds every byte that long each way,
# as a NAS on a LAN answers; 0 connects straight to the sshd. Writes PREFIX.md, PREFIX.csv and
# PREFIX.meta (default bench/results-sshfs). Needs root (a mount and a network namespace of its
# own), sshd, sshfs, fusermount3, unshare and nsenter.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
if [[ -z ${EXTCHANGER_BENCH_NAMESPACE:-} ]]; then
  [[ $(id -u) == 0 ]] || { echo "bench/sshfs.sh needs root: an sshd and a mount of its own" >&2; exit 1; }
  # A mount namespace of its own: no one else sees the share, and it ends with the script.
  EXTCHANGER_BENCH_NAMESPACE=1 exec unshare -m --propagation private "$0" "$@"
fi
source "$here/common.sh"
# shellcheck source=bench/shuffle.sh
source "$here/shuffle.sh"
folders=20
files=100
delays=0
rounds=5
warmup=1
seed=1
out="$here/results-sshfs"
commands=ext_yes,mv_loop,ref_plain

usage() { sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }
while [[ $# -gt 0 ]]; do
  case $1 in
    --folders) folders=$2; shift ;;
    --files) files=$2; shift ;;
    --delay-ms) delays=$2; shift ;;
    --rounds) rounds=$2; shift ;;
    --warmup) warmup=$2; shift ;;
    --commands) commands=$2; shift ;;
    --seed) seed=$2; shift ;;
    --out) out=$2; shift ;;
    *) usage ;;
  esac
  shift
done
IFS=, read -r -a cmd_list <<<"$commands"
IFS=, read -r -a delay_list <<<"$delays"
[[ ,$commands, == *,ref_plain,* ]] || { echo "--commands needs ref_plain, the ratios' reference" >&2; exit 2; }
total=$((folders * files))

build_tools ext_yes
"${CC:-cc}" -O2 -Wall -Wextra -std=c11 -o "$tools/refrename" "$here/refrename.c" -lpthread
"${CC:-cc}" -O2 -Wall -Wextra -std=c11 -o "$tools/delayline" "$here/delayline.c" -lpthread

work=$(mktemp -d "${TMPDIR:-/tmp}/extchanger-sshfs.XXXXXX")
net_holder=""
mounted=""
cleanup() {
  # sshfs may have ended already, its mount with it.
  [[ -z $mounted ]] || fusermount3 -u "$mounted" 2>/dev/null || umount -l "$mounted" 2>/dev/null || true
  [[ ! -f $work/ssh/sshd.pid ]] || kill "$(cat "$work/ssh/sshd.pid")" 2>/dev/null || true
  [[ -z $net_holder ]] || kill "$net_holder" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
setup_settings "$work"

in_net() { nsenter -t "$net_holder" -n "$@"; }

# An sshd on 127.0.0.1:2222 in a network namespace held by a sleeping process of this script.
start_sshd() {
  local ssh=$work/ssh
  unshare -n sleep infinity &
  net_holder=$!
  sleep 0.2
  in_net ip link set lo up
  mkdir -p "$ssh" /run/sshd
  ssh-keygen -q -t ed25519 -N "" -f "$ssh/host_key"
  ssh-keygen -q -t ed25519 -N "" -f "$ssh/client_key"
  cp "$ssh/client_key.pub" "$ssh/authorized_keys"
  cat >"$ssh/sshd_config" <<CONFIG
ListenAddress 127.0.0.1
Port 2222
HostKey $ssh/host_key
PidFile $ssh/sshd.pid
AuthorizedKeysFile $ssh/authorized_keys
StrictModes no
UsePAM no
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
Subsystem sftp internal-sftp
ForceCommand internal-sftp
CONFIG
  in_net /usr/sbin/sshd -f "$ssh/sshd_config" -E "$ssh/sshd.log" || { cat "$ssh/sshd.log" >&2; exit 1; }
}

# Mounts the export on $work/share, through a delayline of $1 ms each way unless $1 is 0. The
# kernel here may have no netem (tc's qdisc that delays the loopback): the delay is the ssh
# connection's own, which is what sshfs waits for.
mount_share() {
  local proxy=()
  [[ $1 == 0 ]] || proxy=(-o "ProxyCommand=$tools/delayline $1 127.0.0.1 2222")
  mkdir -p "$work/share"
  in_net sshfs -p 2222 -o IdentityFile="$work/ssh/client_key",StrictHostKeyChecking=no \
    -o UserKnownHostsFile=/dev/null,BatchMode=yes,LogLevel=ERROR "${proxy[@]}" \
    "root@127.0.0.1:$work/export" "$work/share"
  mounted=$work/share
}

# FOLDERS folders of FILES empty files, all "*.img", made on the server's side.
make_tree() {
  local f
  for ((f = 0; f < folders; f++)); do
    mkdir -p "$work/export/tree/d$f"
    (cd "$work/export/tree/d$f" && seq -f "%04g.img" 1 "$files" | xargs touch)
  done
}

dir=$work/share/tree

set_command() {
  case $1 in
    ext_yes) argv=("$extchanger" -y "$dir") ;;
    mv_loop) argv=(bash -c 'for f in "$1"/*/*.img; do mv -n -- "$f" "${f%.*}.dcm"; done' mv_loop "$dir") ;;
    ref_plain) argv=("$tools/refrename" -j1 -m plain "$dir") ;;
    *) echo "unknown command $1" >&2; exit 2 ;;
  esac
}

# Renames the tree back through the share (untimed), so that sshfs's caches stay true, and
# checks that the command renamed every file.
restore() {
  local line restored
  line=$("$tools/refrename" -j16 -m plain -i dcm -o img "$dir")
  restored=${line##*renamed=}; restored=${restored%% *}
  [[ $restored == "$total" ]] || { echo "$1 renamed $restored of $total: $line" >&2; exit 1; }
}

start_sshd
make_tree

csv="$out.csv"
echo "folders,files,delay_ms,round,position,command,wall_s,user_s,sys_s,maxrss_kib,status" >"$csv"
{
  echo "date=$(date -u +%Y-%m-%dT%H:%MZ)"
  echo "kernel=$(uname -r)"
  echo "cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1) x $(nproc)"
  echo "load=$(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min, at the start)"
  echo "rounds=$rounds warmup=$warmup seed=$seed tree=$folders folders x $files files ($total matches) delay_ms=$delays"
  echo "extchanger=$extchanger ($(cd "$root" && git rev-parse --short HEAD 2>/dev/null || echo '?'))"
  echo "fs=$(sshfs --version 2>&1 | grep -m1 SSHFS) over $(ssh -V 2>&1) to 127.0.0.1 (internal-sftp), export on $(stat -f -c %T "$work"); $(mv --version | head -1)"
} >"$out.meta"

RANDOM=$seed
for delay in "${delay_list[@]}"; do
  mount_share "$delay"
  for ((round = 1 - warmup; round <= rounds; round++)); do
    shuffle_commands
    position=0
    for name in "${order[@]}"; do
      set_command "$name"
      result=$("$tools/timeit" -t 600 -- "${argv[@]}")
      restore "$name"
      position=$((position + 1))
      ((round < 1)) || echo "$folders,$files,$delay,$round,$position,$name,${result// /,}" >>"$csv"
    done
    ((round < 1)) || echo "$delay ms: round $round/$rounds done" >&2
  done
  fusermount3 -u "$mounted"
  mounted=""
done

python3 - "$csv" "$out.meta" >"$out.md" <<'EOF'
import csv, statistics, sys
rows = list(csv.DictReader(open(sys.argv[1])))
meta = open(sys.argv[2]).read()
by_delay = {}
for row in rows:
    by = by_delay.setdefault(row["delay_ms"], {})
    by.setdefault(row["command"], {})[row["round"]] = float(row["wall_s"])
print("# extchanger on sshfs\n")
print("```\n" + meta + "```\n")
print("Wall seconds, median and min-max over the rounds; the ratio is to `ref_plain` (one "
      "`rename(2)` per file, one thread) in the same round.")
order = ["ref_plain", "ext_yes", "mv_loop"]
for delay, by in sorted(by_delay.items(), key=lambda item: float(item[0])):
    ref = by["ref_plain"]
    print(f"\n## {delay} ms added each way to the ssh connection\n")
    print("| command | median s | min-max s | ratio to ref_plain (median) |")
    print("|---|---:|---:|---:|")
    for name in [n for n in order if n in by] + sorted(set(by) - set(order)):
        times = by[name]
        values = sorted(times.values())
        ratios = [times[r] / ref[r] for r in times if r in ref]
        print(f"| `{name}` | {statistics.median(values):.3f} | {values[0]:.3f}-{values[-1]:.3f} | "
              f"{statistics.median(ratios):.2f} |")
EOF
cat "$out.md"
