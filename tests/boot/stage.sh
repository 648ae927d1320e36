#!/usr/bin/env bash
# Runs one real install deployment in a Wine test prefix (stage_deployment.exe) and
# moves out exactly the files it wrote into the prefix's C:\, for the boot tests.
#
#   stage.sh WINE_SH WINE_ROOT PREFIX STAGE_EXE OUT
#
# OUT receives the files whose name, time or size in the root of drive_c changed
# during the run; they must be the five files an install deployment on the BCD route
# writes (rdos.ima, grldr, menu.lst, grldr.mbr, ghostwj.bat), beside the record of
# what was there before (qelmo-undo.dat), which stays in the prefix.
set -euo pipefail
wine_sh=$1 root=$2 pfx=$3 exe=$4 out=$5
"$wine_sh" prefix "$root" "$pfx" >/dev/null
c="$root/prefixes/$pfx/drive_c"
[[ -d $c ]] || { echo "stage.sh: no prefix $pfx under $root"; exit 2; }
expected=(ghostwj.bat grldr grldr.mbr menu.lst rdos.ima)
record=qelmo-undo.dat

# What an earlier deployment in this prefix left must not pass for this one's.
for n in "${expected[@]}" "$record"; do rm -f "$c/$n"; done
list() { find "$c" -maxdepth 1 -type f -printf '%f\t%T@\t%s\n' | LC_ALL=C sort; }
before=$(list)
"$wine_sh" run "$root" "$pfx" "$exe"
after=$(list)
written=$(LC_ALL=C comm -13 <(printf '%s\n' "$before") <(printf '%s\n' "$after") | cut -f1 | LC_ALL=C sort)
if ! grep -qx "$record" <<<"$written"; then
    echo "FAIL: the deployment left no record of what was there before ($record) in C:\\"
    exit 1
fi
written=$(grep -vx "$record" <<<"$written" || true)

rm -rf "$out"
mkdir -p "$out"
while IFS= read -r n; do
    [[ -n $n ]] && cp -p "$c/$n" "$out/$n"
done <<<"$written"
# What this deployment left in C:\ must not pass for a later run's in this prefix.
for n in "${expected[@]}" "$record"; do rm -f "$c/$n"; done
got=$(ls -1 "$out" | LC_ALL=C sort | tr '\n' ' ')
want="${expected[*]} "
if [[ $got != "$want" ]]; then
    echo "FAIL: the deployment wrote [$got] into C:\\, expected [$want]"
    exit 1
fi
ls -l "$out"
echo "staged: $got"
