#!/usr/bin/env bash
# The quick loop for developers: builds the 64-bit target (extra arguments go to cmake,
# as with build.sh) and runs the tests labelled "quick": the source checks (include
# direction, function length), the unit, UI and HTTP tests and the system probes. No
# end-to-end, deployment, engine or boot test: scripts/test.sh runs everything.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
echo "dev: scripts/build.sh x86_64 $*"
"$top/scripts/build.sh" x86_64 "$@"
cd "$top/build/x86_64"
echo "dev: ctest -L quick runs:$(ctest -N -L quick | sed -n 's/^ *Test *#[0-9]*: \(.*\)$/ \1/p' | tr -d '\n')"
ctest -L quick -j"$(nproc)" --output-on-failure --timeout 600
