// The download engine's helper process, MiniThunderPlatform.exe. Started by
// xldl.dll with the private channel as its standard input and output; it answers
// one request at a time and runs every started task on a thread of its own. It ends
// when asked to, or when the library's end of the channel goes away.
#include <windows.h>

#include <vector>

#include "base/pipe_io.h"
#include "base/system_library.h"
#include "engine/xldl/engine_channel.h"
#include "engine/xldl/task_table.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // Libraries named without a folder: never from the current folder, and from the
    // system folder alone where Windows offers it (elsewhere this program's own
    // folder, which only administrators and the system may change, comes first).
    restrict_dll_search();
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!in || in == INVALID_HANDLE_VALUE || !out || out == INVALID_HANDLE_VALUE) return 2;
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);

    TaskTable tasks;
    std::vector<char> payload;
    for (;;) {
        EngineRequest req = {};
        if (!read_all(in, &req, sizeof req) || req.payload_size > kEngineMaxPayload) break;
        payload.assign(req.payload_size, 0);
        if (req.payload_size && !read_all(in, payload.data(), req.payload_size)) break;

        EngineAnswer ans = {0, 0};
        TaskInfo info = {};
        bool with_info = false;
        switch (static_cast<EngineOp>(req.op)) {
            case EngineOp::hello:
                ans.result = kEngineHello;
                break;
            case EngineOp::create_task:
                if (payload.size() == sizeof(TaskParams))
                    ans.result = tasks.create(*reinterpret_cast<const TaskParams*>(payload.data()));
                break;
            case EngineOp::start_task:
                ans.result = tasks.start(req.handle);
                break;
            case EngineOp::stop_task:
                ans.result = tasks.stop(req.handle, false);
                break;
            case EngineOp::force_stop_task:
                ans.result = tasks.stop(req.handle, true);
                break;
            case EngineOp::delete_task:
                ans.result = tasks.remove(req.handle);
                break;
            case EngineOp::query_task:
                ans.result = tasks.query(req.handle, &info);
                with_info = ans.result != 0;
                break;
            case EngineOp::set_speed_limit:
                tasks.set_speed_limit(req.a);
                ans.result = 1;
                break;
            case EngineOp::shut_down:
                tasks.stop_all();
                ans.result = 1;
                write_all(out, &ans, sizeof ans);
                return 0;
        }
        if (with_info) ans.payload_size = sizeof info;
        if (!write_all(out, &ans, sizeof ans) || (with_info && !write_all(out, &info, sizeof info))) break;
    }
    // The library went away: leave every task resumable and end.
    tasks.stop_all();
    return 0;
}
