#!/bin/bash
# One task of a Slurm job array that converts an archive: task k of N takes the k-th of N equal
# runs of lines of LIST (in the list's order) and converts them into the named project NAME-k
# (k with three digits), one recognition job per processor Slurm gave the task. Its summary goes
# to NAME-k.json; its exit status is lexiro-cli's (1: some page failed, see the summary).
#
#   sbatch --array=0-$((N - 1)) tools/slurm-archive.sbatch LIST NAME      (tools/slurm-archive.sh does it)
#
# LEXIRO_CLI names the converter (default: lexiro-cli on the PATH).
#SBATCH --job-name=lexiro-archive
#SBATCH --cpus-per-task=1
#SBATCH --output=lexiro-archive-%A_%a.out
set -euo pipefail
list=$1
name=${2:-archive}
count=${SLURM_ARRAY_TASK_COUNT:?submit this script as a job array (sbatch --array=0-N)}
k=$((SLURM_ARRAY_TASK_ID - ${SLURM_ARRAY_TASK_MIN:-0}))
total=$(grep -c '' "$list")
first=$((k * total / count + 1))
last=$(((k + 1) * total / count))
part=$(printf '%s-%03d' "$name" "$k")
echo "task $k of $count on $(hostname): lines $first to $last of $list into $part"
if ((last < first)); then
    echo "no lines for this task"
    exit 0
fi
sed -n "${first},${last}p" "$list" \
    | "${LEXIRO_CLI:-lexiro-cli}" convert --from-list - --project "$part" --jobs "${SLURM_CPUS_PER_TASK:-1}" \
        --out "out/$part" --summary json > "$part.json"
