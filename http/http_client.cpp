// HTTP request front end: fills the exchange, starts the worker, waits for it while
// dispatching window messages, and reads the results back.
#include "http/http_client.h"

#include <vector>

#include "base/handles.h"
#include "base/text_helpers.h"
#include "base/wait.h"
#include "http/codepage.h"
#include "http/http_carrier.h"

const char kHttpTimeoutMessage[] =
    "超时返回，指定网站不能访问，或者你的网络出现问题，你可以把参数中的＂超时返回＂的值设置长一些。";

const char kHttpBodyTooLargeMessage[] = "返回内容过大，超出允许的长度，已停止接收。";

namespace {

// Input, posted messages, timers, paint and hot keys.
const DWORD kWakeMask = 0x4BF;

// How long one network call of the worker may wait: the request's whole timeout, at
// least a second, so that a worker left behind at the timeout ends within about as
// long again.
DWORD call_timeout_ms(int64_t timeout_ms) {
    if (timeout_ms < 1000) return 1000;
    return timeout_ms >= static_cast<int64_t>(INFINITE) ? INFINITE - 1 : static_cast<DWORD>(timeout_ms);
}

}  // namespace

std::string http_request_url(const std::string& url) {
    if (url.compare(0, 7, "http://") == 0 || url.compare(0, 8, "https://") == 0) return url;
    return "http://" + url;
}

HANDLE create_thread(LPTHREAD_START_ROUTINE start, void* parameter) {
    DWORD id = 0;
    return CreateThread(nullptr, 0, start, parameter, 0, &id);
}

namespace {
HttpThreadStarter g_thread_starter = &create_thread;
}  // namespace

HttpThreadStarter set_http_thread_starter(HttpThreadStarter starter) {
    const HttpThreadStarter previous = g_thread_starter;
    g_thread_starter = starter ? starter : &create_thread;
    return previous;
}

DWORD WINAPI run_http_worker_thread(void* carrier) {
    HttpCarrier* c = static_cast<HttpCarrier*>(carrier);
    execute_http_request(c);
    c->release();
    return 0;
}

std::string send_http_request(const HttpRequestOptions& o) {
    if (trim_blanks(o.url).empty()) return std::string();

    const std::string url = http_request_url(o.url);

    std::vector<std::string> exchange(kExchangeSlots);
    exchange[0] = url;
    exchange[1] = o.method.value_or(0) == 1 ? "POST" : "GET";
    exchange[2] = o.proxy.value_or(std::string());
    exchange[3] = o.headers.value_or(std::string());
    exchange[4] = o.post_data.value_or(std::string());
    exchange[5] = o.cookies.value_or(std::string());
    exchange[6] = o.allow_redirect.value_or(true) ? "真" : "假";

    const int64_t timeout_ms = o.timeout_seconds ? static_cast<int64_t>(*o.timeout_seconds) * 1000 : 60000;

    HttpCarrier* carrier = HttpCarrier::create();
    if (!carrier) return std::string();
    carrier->set_limits(o.max_body_bytes.value_or(kHttpDefaultBodyLimit), call_timeout_ms(timeout_ms));
    if (!carrier->write_slots(exchange)) {
        carrier->release();
        return std::string();
    }

    carrier->add_ref();  // the worker's reference
    const Handle worker(g_thread_starter(&run_http_worker_thread, carrier));
    HANDLE thread = worker.get();
    if (!thread) {
        // No worker: nothing to wait for, and none will let go of the carrier.
        carrier->release();
        carrier->release();
        return std::string();
    }
    const DWORD start = GetTickCount();

    // Each wait is given the whole timeout; a negative one waits for the first wake-up.
    const DWORD wait_ms = timeout_ms < 0 ? INFINITE
                          : timeout_ms >= static_cast<int64_t>(INFINITE) ? INFINITE - 1
                                                                        : static_cast<DWORD>(timeout_ms);
    DWORD result;
    bool quit_met = false;  // see answer_wake
    for (;;) {
        result = MsgWaitForMultipleObjects(1, &thread, FALSE, wait_ms, quit_met ? QS_SENDMESSAGE : kWakeMask);
        const DWORD elapsed = GetTickCount() - start;  // right across a wrap of the counter
        if (static_cast<int64_t>(elapsed) >= timeout_ms) result = WAIT_TIMEOUT;
        answer_wake(&quit_met);
        if (result == WAIT_OBJECT_0 || result == WAIT_TIMEOUT) break;
    }

    if (result == WAIT_TIMEOUT) {
        // The worker may still be inside WinInet: it ends on its own, by the time-outs
        // on its handles at the latest, closes them and lets go of the carrier. From
        // now on it stores no cookie, and nothing it writes is read.
        carrier->abandon();
        carrier->release();
        return std::string(kHttpTimeoutMessage);
    }
    std::vector<std::string> back;
    const bool whole = carrier->read_slots(&back);
    const bool too_large = carrier->too_large();
    carrier->release();
    if (too_large) return std::string(kHttpBodyTooLargeMessage);
    if (!whole) return std::string();

    if (o.response_headers_out) *o.response_headers_out = back[5];
    if (o.response_cookies_out) *o.response_cookies_out = back[1];
    switch (o.body_conversion.value_or(0)) {
        case static_cast<int32_t>(BodyConversion::utf8_to_gbk): return convert_utf8_to_gbk(back[0]);
        case static_cast<int32_t>(BodyConversion::big5_to_simplified_gbk):
            return convert_big5_to_simplified_gbk(back[0]);
        default: return back[0];
    }
}
