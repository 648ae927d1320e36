#!/usr/bin/env bash
# The README's run command, without a display: the walk through the demo program
# passes every step of the main road with the figures the window shows, ends with the
# success line and exit code 0, and leaves a picture of the main window (888 x 682, with
# the program's windows over it) for each page and for each of the two dialogs in
# build/demo/. Without a catalogue it ends with a failure line and exit code 1.
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
failed=0
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }

# A site that serves no catalogue (another server holds the demo port and answers
# every request with an error): the walk stops at the catalogue, and the run says so.
python3 -c 'import http.server as h; h.HTTPServer(("127.0.0.1", 28936), h.BaseHTTPRequestHandler).serve_forever()' \
    >/dev/null 2>&1 &
blocker=$!
# Until the blocker answers there (a loaded machine starts Python slowly).
for _ in $(seq 100); do (exec 3<>/dev/tcp/127.0.0.1/28936) 2>/dev/null && break; sleep 0.1; done
out=$(QELMO_NO_BUILD=1 DISPLAY= bash "$top/scripts/run.sh" 2>&1)
rc=$?
kill "$blocker" 2>/dev/null; wait "$blocker" 2>/dev/null
echo "$out"
((rc != 0)) || fail "run.sh without a catalogue ended with 0"
grep -q '^demo walk: FAILED at step 5 (the catalogue): the catalogue stays empty: 获取系统列表失败' <<<"$out" ||
    fail "no failure line for the catalogue"
grep -qx 'run: FAILED (walk exit code 1); what was reached is in build/demo/' <<<"$out" || fail "no run failure line"
[[ -s $top/build/demo/failure.png ]] || fail "no picture of the failure"

out=$(QELMO_NO_BUILD=1 DISPLAY= bash "$top/scripts/run.sh" 2>&1)
rc=$?
echo "$out"

((rc == 0)) || fail "run.sh ended with $rc"
grep -qx 'run: success: the main road was walked; 9 pictures in build/demo/' <<<"$out" || fail "no success line"
grep -q '^demo walk: success: 13 steps, 9 pictures$' <<<"$out" || fail "the walk did not report 13 steps"
# The figures of the road, as the program shows them.
for line in \
    'step 1, start: main window "Qelmo一键重装系统" 888x682, home page' \
    '  硬件检测已通过.  bar 100' \
    '  软件检测已通过.  bar 150' \
    '  网络连接正常.  bar 100' \
    '  当前我的文档备份3/3  100.00%  bar 100' \
    'step 5, catalogue: 3 images' \
    '  1. Windows 7 旗舰版 64位 / 演示镜像：纯净安装，自动激活 | 2026-01-01 / 3MB | 安装此系统' \
    'step 7, download finished: 100.00%, bar 100' \
    '系统重启后马上进入自动重装界面。点击 “取消” 按钮将会撤销本次重装任务。" [立即重装29S] [取消]' \
    'step 9, 取消: the countdown is closed, home page; nothing staged on C:\' \
    '  软件检测已通过.  bar 100' \
    'message box "资料备份完成"' \
    'step 13, exit'; do
    grep -qF -- "$line" <<<"$out" || fail "no line with: $line"
done
# The download is seen between its start and its end.
grep -Eq '^  .+ of .+MB at .+: [1-9][0-9]?\.[0-9]{2}%  bar [1-9][0-9]?$' <<<"$out" ||
    fail "no download figures between 0 and 100%"

pictures="$top/build/demo"
main_pages=(page-1-home page-2-reinstall-check page-3-backup-options page-4-catalogue page-5-download
            page-6-tools-check page-7-tools)
for name in "${main_pages[@]}" countdown data-backup; do
    [[ -s $pictures/$name.png ]] || { fail "no picture $name.png"; continue; }
    size=$(identify -format '%wx%h' "$pictures/$name.png")
    w=${size%x*} h=${size#*x}
    # The main window, and the program's windows over it: a dialog, the balloon tip
    # the download shows; before the download nothing else shows.
    case $name in
        page-[1-4]-*) [[ $size == 888x682 ]] || fail "$name.png is $size, not the main window's 888x682" ;;
        *) ((w >= 888 && h >= 682)) || fail "$name.png is $size, smaller than the main window" ;;
    esac
done
# Each page looks different from the others (a picture per page, not one page again).
sums=$(for name in "${main_pages[@]}"; do identify -format '%#\n' "$pictures/$name.png" 2>/dev/null; done | sort -u | wc -l)
((sums == ${#main_pages[@]})) || fail "some page pictures are the same"

if ((failed)); then
    echo "$failed failed"
    exit 1
fi
echo "2 passed, 0 failed"
