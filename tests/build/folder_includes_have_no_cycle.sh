#!/usr/bin/env bash
# Fails when the includes between the folders of src/ form a cycle: every arrow between two
# folders runs one way, so each folder can be read (and built) knowing only those below it.
#
#   bash tests/build/folder_includes_have_no_cycle.sh [source root]
set -euo pipefail

root="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
cd "$root"

# One "from to" pair per folder that includes a header of another folder.
edges=$(find src -mindepth 2 -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) -print0 | sort -z |
  xargs -0 perl -ne '
    if (/^\s*#\s*include\s*"([a-z0-9_]+)\//) {
      my $to = $1;
      my ($from) = $ARGV =~ m{^src/([^/]+)/};
      print "$from $to\n" if $from ne $to;
    }' | sort -u)

if [ -z "$edges" ]; then
  echo "no includes between the folders of src/" >&2
  exit 1
fi

# tsort names the folders of each cycle it finds on its error output.
if ! errors=$(printf '%s\n' "$edges" | tsort 2>&1 >/dev/null) || [ -n "$errors" ]; then
  printf '%s\n' "$errors" >&2
  echo "the includes between the folders of src/ form a cycle (above); every arrow runs one way" >&2
  exit 1
fi
echo "the includes between $(printf '%s\n' "$edges" | wc -l) pairs of folders of src/ run one way"
