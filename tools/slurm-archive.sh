#!/bin/bash
# Converts an archive with Slurm: submits tools/slurm-archive.sbatch as a job array of WORKERS
# tasks, each converting its part of LIST into the project NAME-000, NAME-001, ..., and a job
# that merges them, in that order, into the project NAME once every task has ended (also when
# some pages failed: each task's NAME-NNN.json names them, and
# `lexiro-cli convert --retry-failed NAME-NNN` runs them again). Run it in the folder the jobs
# should work in; LIST's paths are read there.
#
#   tools/slurm-archive.sh LIST WORKERS [NAME [sbatch options...]]
#
# Prints the job ids of the array and of the merge. LEXIRO_CLI names the converter.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -ge 2 ] || { sed -n '2,12p' "$0" >&2; exit 2; }
list=$1
workers=$2
name=${3:-archive}
shift $(($# < 3 ? $# : 3))
# The name goes into the merge job's command line: letters, digits, '.', '_' and '-' only.
[[ $name =~ ^[A-Za-z0-9][A-Za-z0-9._-]{0,90}$ ]] || { echo "slurm-archive.sh: '$name' cannot name a project" >&2; exit 2; }
[[ $workers =~ ^[1-9][0-9]{0,2}$ ]] || { echo "slurm-archive.sh: WORKERS must be 1 to 999" >&2; exit 2; }
[ -r "$list" ] || { echo "slurm-archive.sh: cannot read $list" >&2; exit 2; }
lines=$(grep -c '' "$list")
((lines > 0)) || { echo "slurm-archive.sh: $list names no files" >&2; exit 2; }
((workers <= lines)) || workers=$lines
parts=""
for ((k = 0; k < workers; k++)); do
    parts+=" $(printf '%s-%03d' "$name" "$k")"
done
array=$(sbatch --parsable --array=0-$((workers - 1)) "$@" "$here/slurm-archive.sbatch" "$list" "$name")
array=${array%%;*}
merge=$(sbatch --parsable --dependency="afterany:$array" --job-name=lexiro-merge --output="$name-merge.out" "$@" \
    --wrap "$(printf '%q' "${LEXIRO_CLI:-lexiro-cli}") merge --into $name --summary json$parts > $name-merge.json")
echo "$array ${merge%%;*}"
