#!/usr/bin/env bash
# Installs what is needed, builds both targets and runs every test (under Wine, on
# the 64-bit build: 32-bit Windows programs cannot run on these machines). Arguments
# go to ctest (e.g. -E run_command).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh" i686
"$top/scripts/build.sh" x86_64
cd "$top/build/x86_64"
# Each test has Wine prefixes of its own: as many run at once as there are CPUs.
ctest -j"${QELMO_TEST_JOBS:-$(nproc)}" --output-on-failure --timeout 600 "$@"
