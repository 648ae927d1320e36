// Links every routine of the HTTP client and the engine's text codecs into one 32-bit
// exe, so that the import check sees what they need from Windows. Never run.
#include <windows.h>

#include "engine/text_codecs.h"
#include "http/codepage.h"
#include "http/http_client.h"
#include "base/text_helpers.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR cmd, int) {
    const std::string t = cmd;
    HttpRequestOptions o;
    o.url = t;
    std::string r = send_http_request(o) + convert_utf8_to_gbk(t) + convert_big5_to_simplified_gbk(t) +
                    convert_utf16_to_multibyte(convert_multibyte_to_utf16(t)) + get_url_host(t) +
                    get_url_path(t) + get_text_between(t, t, t) + get_text_before(t, t) + encode_utf16(t) +
                    decode_utf16(t) + copy_array_bytes(cmd, 4) + encode_url_utf8(t) + decode_url_utf8(t);
    return static_cast<int>(r.size()) + get_url_port(t) + parse_int_base(t) + static_cast<int>(echo_int(1));
}
