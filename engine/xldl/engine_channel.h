// The private channel between the engine library (xldl.dll) and its helper process
// (MiniThunderPlatform.exe): a pair of anonymous pipes that the library creates and
// hands to the helper as its standard input and output. Anonymous pipes have no name,
// so no other process can open them; only the helper, which inherits them, holds the
// other ends.
//
// Every exchange is one request and one answer, each a fixed header followed by
// `payload_size` bytes.
#pragma once

#include <cstdint>

enum class EngineOp : uint32_t {
    hello = 1,         // answer: kEngineHello
    create_task,       // payload: TaskParams; answer: task handle or 0
    start_task,        // handle
    stop_task,         // handle
    force_stop_task,   // handle
    delete_task,       // handle
    query_task,        // handle; answer payload: TaskInfo when the result is non-zero
    set_speed_limit,   // a: KB per second, 0 or less for no limit
    shut_down,         // stop every task; the helper ends after answering
};

struct EngineRequest {
    uint32_t op;
    int32_t handle;
    int32_t a;
    int32_t b;
    uint32_t payload_size;
};

struct EngineAnswer {
    int32_t result;
    uint32_t payload_size;
};

constexpr int32_t kEngineHello = 0x51444c31;  // "QDL1"
constexpr uint32_t kEngineMaxPayload = 64 * 1024;

// Names of the temporary files beside a task's target while it downloads: the data
// under "<file>.qdl" and what the server said about it (its validator, for resuming)
// under "<file>.qdl.info".
constexpr wchar_t kTempSuffix[] = L".qdl";
constexpr wchar_t kTempInfoSuffix[] = L".qdl.info";
