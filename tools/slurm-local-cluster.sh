#!/bin/bash
# A one-node Slurm cluster on this machine, from Debian's slurm-wlm and munge, to try the archive
# scripts: starts munged (unless one runs), slurmctld and slurmd with a configuration of their
# own (ports 16817 and 16818, all files in a temporary folder), converts PAGES generated pages
# with tools/slurm-archive.sh over WORKERS array tasks, waits for the jobs, checks that the merged
# project holds every page once and in the list's order, and stops what it started.
#
#   bash tools/slurm-local-cluster.sh [PAGES [WORKERS]]      (as root; defaults 40 and 4)
#
# Needs: bash tools/deps.sh slurm, and a built tree (make build; LEXIRO_BIN_DIR names another
# folder holding lexiro-cli). Run by hand: the daemons need root, so it is not part of CI.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
bin=${LEXIRO_BIN_DIR:-$src/build/bin}
pages=${1:-40}
workers=${2:-4}
[ "$(id -u)" -eq 0 ] || { echo "needs root (munged, slurmd)" >&2; exit 2; }
for tool in slurmctld slurmd sbatch munged convert; do
    command -v "$tool" > /dev/null || { echo "needs $tool: bash tools/deps.sh slurm" >&2; exit 2; }
done
[ -x "$bin/lexiro-cli" ] || { echo "no $bin/lexiro-cli: make build first" >&2; exit 2; }

work=$(mktemp -d /tmp/lexiro-slurm.XXXXXX)
chmod 755 "$work"
host=$(hostname -s)
pids=()
started_munge=""
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2> /dev/null || true; done
    if [ -n "$started_munge" ]; then kill "$started_munge" 2> /dev/null || true; fi
    if [ "${LEXIRO_KEEP_SLURM:-0}" = 1 ]; then echo "kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
step() { echo; echo "== $*"; }

step "munge"
if munge -n 2> /dev/null | unmunge > /dev/null 2>&1; then
    echo "a munged runs already; using it"
else
    install -d -o munge -g munge -m 0755 /run/munge
    [ -s /etc/munge/munge.key ] || runuser -u munge -- mungekey --create
    runuser -u munge -- /usr/sbin/munged
    started_munge=$(cat /run/munge/munged.pid)
    munge -n | unmunge | grep -q 'STATUS: *Success' || { echo "munge does not work" >&2; exit 1; }
    echo "munged started (process $started_munge)"
fi

step "slurmctld and slurmd on $host"
mkdir -p "$work"/{ctld,d,log,run,home,jobs}
memory=$(($(awk '/MemTotal/ {print $2}' /proc/meminfo) / 1024 - 1024))
cat > "$work/slurm.conf" << EOF2
ClusterName=lexiro-local
SlurmctldHost=$host
SlurmctldPort=16817
SlurmdPort=16818
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
StateSaveLocation=$work/ctld
SlurmdSpoolDir=$work/d
SlurmctldPidFile=$work/run/slurmctld.pid
SlurmdPidFile=$work/run/slurmd.pid
SlurmctldLogFile=$work/log/slurmctld.log
SlurmdLogFile=$work/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/backfill
ReturnToService=2
MpiDefault=none
NodeName=$host CPUs=$(nproc) RealMemory=$memory State=UNKNOWN
PartitionName=local Nodes=$host Default=YES MaxTime=INFINITE State=UP
EOF2
export SLURM_CONF=$work/slurm.conf
slurmctld -D -f "$SLURM_CONF" > "$work/log/slurmctld.out" 2>&1 &
pids+=($!)
slurmd -D -f "$SLURM_CONF" > "$work/log/slurmd.out" 2>&1 &
pids+=($!)
for _ in $(seq 60); do
    state=$(sinfo -h -o '%T' 2> /dev/null || true)
    [ "$state" = idle ] && break
    sleep 1
done
sinfo
[ "$state" = idle ] || { tail -20 "$work"/log/*.log; echo "the node did not come up" >&2; exit 1; }

step "$pages pages, listed in an order no sorting of their names gives"
cd "$work/jobs"
for i in $(seq "$pages"); do
    name=$(printf '%s' "$i" | md5sum | cut -c1-10)
    convert -size 1600x400 xc:white -font DejaVu-Sans -pointsize 72 -fill black \
        -annotate +60+220 "Sheet $i of the archive" "$work/jobs/$name.png"
    echo "$work/jobs/$name.png"
done > archive.txt
head -3 archive.txt

step "tools/slurm-archive.sh archive.txt $workers archive"
export HOME=$work/home PATH=$bin:$PATH
start=$(date +%s)
read -r array merge < <("$src/tools/slurm-archive.sh" archive.txt "$workers" archive)
echo "array job $array, merge job $merge"
for _ in $(seq 1800); do
    [ -z "$(squeue -h -j "$array,$merge" 2> /dev/null)" ] && break
    sleep 1
done
echo "all jobs ended after $(($(date +%s) - start)) s"
for f in lexiro-archive-*.out archive-merge.out; do echo "--- $f"; cat "$f"; done
for f in archive-???.json archive-merge.json; do echo "--- $f"; cat "$f"; done

step "check the merged project"
lexiro-cli export archive --format txt --out check > written.txt
got=$(grep -o 'Sheet [0-9]* of' "$(cat written.txt)" | awk '{print $2}' | paste -sd' ')
want=$(seq -s' ' "$pages")
if [ "$got" = "$want" ]; then
    echo "PASS: the merged project holds the $pages pages once each, in the list's order"
else
    echo "FAIL: pages in the merged project: $got"
    exit 1
fi
