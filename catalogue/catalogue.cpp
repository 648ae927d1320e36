// Image catalogue files, rows and the connectivity probe.
#include "catalogue/catalogue.h"

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>

#include "base/file_output.h"
#include "base/handles.h"
#include "base/system_library.h"
#include "base/text_helpers.h"
#include "base/wait.h"
#include "engine/engine_records.h"
#include "state/settings.h"

const char kCatalogueFailureText[] = "获取系统列表失败！刷新或者重启软件重试！";
const char kInstallCellText[] = "安装此系统";

namespace {

std::atomic<bool> g_loading{false};

const char* skip_leading_blanks(const std::string& s) {
    const char* p = s.c_str();
    while (*p && static_cast<unsigned char>(*p) <= 0x20) ++p;
    return p;
}

// The file's length; -1 when it cannot be opened (which counts as not empty).
long long file_length(const std::string& path) {
    Handle h(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!h) return -1;
    LARGE_INTEGER size;
    long long len = GetFileSizeEx(h.get(), &size) ? size.QuadPart : -1;
    return len;
}

bool is_reserved_device_name(const std::string& section) {
    std::string base = section.substr(0, section.find('.'));
    for (char& c : base)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    static const char* const names[] = {"CON", "PRN", "AUX", "NUL", "CLOCK$", "CONIN$", "CONOUT$"};
    for (const char* n : names)
        if (base == n) return true;
    if (base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) && base[3] >= '0' &&
        base[3] <= '9')
        return true;
    return false;
}

}  // namespace

std::string read_profile_value(const std::string& file, const std::string& section, const std::string& key) {
    const char* f = skip_leading_blanks(file);
    const char* s = skip_leading_blanks(section);
    const char* k = skip_leading_blanks(key);
    if (!*f || !*s || !*k) return std::string();
    std::string buf(10240, '\0');
    DWORD n = GetPrivateProfileStringA(s, k, "", &buf[0], static_cast<DWORD>(buf.size()), f);
    buf.resize(n);
    return buf;
}

std::vector<std::string> split_text(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    size_t piece_start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) >= 0x80) {
            ++i;  // the second byte of a double-byte character
            continue;
        }
        if (text[i] == separator) {
            pieces.push_back(text.substr(piece_start, i - piece_start));
            piece_start = i + 1;
        }
    }
    if (piece_start < text.size()) pieces.push_back(text.substr(piece_start));
    return pieces;
}

bool is_safe_section_name(const std::string& section) {
    if (section.empty() || section == "." || section == "..") return false;
    if (section.size() > 200) return false;
    for (size_t i = 0; i < section.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(section[i]);
        if (c >= 0x80) {
            // A GBK character: a lead byte 0x81-0xFE and a second byte 0x40-0xFE but not 0x7F.
            if (c == 0x80 || c == 0xFF || i + 1 >= section.size()) return false;
            const unsigned char t = static_cast<unsigned char>(section[i + 1]);
            if (t < 0x40 || t == 0x7F || t == 0xFF) return false;
            // The name goes into "ghostwj.bat", which DOS reads byte by byte: there a
            // second byte 0x5C, 0x5E or 0x7C (淺, 區, 億) is a "\", "^" or "|".
            if (t == '\\' || t == '^' || t == '|') return false;
            ++i;
            continue;
        }
        if (c <= 0x20 || c == 0x7F) return false;  // control bytes and blanks
        if (std::string("\\/:*?\"<>|&^%,=;").find(static_cast<char>(c)) != std::string::npos) return false;
    }
    if (section.back() == '.') return false;  // Windows drops a trailing dot
    // "talvo.gho" is the user's system backup: an image of that name would replace it,
    // or be taken for it by a later restore.
    if (lower_ascii(section) == "talvo") return false;
    return !is_reserved_device_name(section);
}

bool is_download_url(const std::string& url) {
    const std::string lower = lower_ascii(url);
    size_t host_at = 0;
    if (lower.rfind("http://", 0) == 0) host_at = 7;
    else if (lower.rfind("https://", 0) == 0) host_at = 8;
    else return false;
    if (host_at >= url.size() || url[host_at] == '/') return false;
    for (char c : url)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
    // The engine is given the address in UTF-16: a double-byte character is one unit.
    const int units = MultiByteToWideChar(936, 0, url.data(), static_cast<int>(url.size()), nullptr, 0);
    return units > 0 && static_cast<size_t>(units) <= kTaskUrlUnits;
}

CatalogueEntry read_catalogue_entry(const std::string& ini, const std::string& section) {
    CatalogueEntry e;
    e.section = section;
    e.name = read_profile_value(ini, section, "name");
    e.reference = read_profile_value(ini, section, "Reference");
    e.date = read_profile_value(ini, section, "Date");
    e.volume = read_profile_value(ini, section, "Volume");
    e.http = read_profile_value(ini, section, "http");
    return e;
}

std::optional<std::vector<std::string>> update_catalogue_files(const std::string& data_folder,
                                                               const std::optional<std::string>& fetched_body) {
    const std::string bak = data_folder + "\\configbak.ini";
    const std::string config = data_folder + "\\config.ini";
    // A catalogue that cannot be written whole is removed: one cut short (a full
    // disk) must never pass for the whole one and replace the last good "config.ini".
    if (fetched_body) write_whole_file(bak, fetched_body->data(), fetched_body->size());
    dispatch_pending_messages();

    const bool bak_has_list = file_length(bak) != 0 && !read_profile_value(bak, "list", "list").empty();
    if (bak_has_list) {
        // Copied over the old file, never deleted first: a failed copy keeps the
        // last good catalogue in place.
        CopyFileA(bak.c_str(), config.c_str(), FALSE);
    } else if (read_profile_value(config, "list", "list").empty()) {
        return std::nullopt;
    }
    return split_text(read_profile_value(config, "list", "list"), '|');
}

void fill_catalogue_rows(const std::string& config_ini, const std::vector<std::string>& names, CatalogueView& view) {
    view.delete_all_rows();
    const int n = static_cast<int>(names.size());
    for (int i = 1; i <= n; ++i) {
        const std::string& s = names[static_cast<size_t>(i) - 1];
        view.append_row();
        wait_pumping_messages(10);
        view.set_row_picture(i);
        wait_pumping_messages(10);
        view.set_row_picture(i);
        wait_pumping_messages(10);
        view.set_cell_extra(i, 2, read_profile_value(config_ini, s, "Reference"));
        wait_pumping_messages(10);
        view.set_cell_title(i, 2, read_profile_value(config_ini, s, "name"));
        wait_pumping_messages(10);
        view.set_cell_title(i, 3, read_profile_value(config_ini, s, "Date"));
        wait_pumping_messages(10);
        view.set_cell_extra(i, 3, read_profile_value(config_ini, s, "Volume"));
        wait_pumping_messages(10);
        view.set_cell_title(i, 4, kInstallCellText);
        dispatch_pending_messages();
        wait_pumping_messages(10);
        view.reapply_install_column_style();
        view.redraw();
        dispatch_pending_messages();
    }
}

bool check_internet_reachable(std::optional<int> timeout_ms, const std::string& host) {
    dispatch_pending_messages();
    const std::string target = host.empty() ? std::string(kProbeHost) : host;

    // Winsock and the ICMP calls are loaded here, from the system folder, not at start.
    static const auto inet_address = system_function_as<decltype(&::inet_addr)>("ws2_32.dll", "inet_addr");
    static const auto host_by_name = system_function_as<decltype(&::gethostbyname)>("ws2_32.dll", "gethostbyname");
    static const bool wsa_ready = [] {
        const auto startup = system_function_as<decltype(&::WSAStartup)>("ws2_32.dll", "WSAStartup");
        WSADATA wsa;
        return startup && startup(MAKEWORD(1, 1), &wsa) == 0;
    }();
    if (!wsa_ready || !inet_address || !host_by_name) return false;

    typedef HANDLE(WINAPI * IcmpCreateFileFn)();
    typedef DWORD(WINAPI * IcmpSendEchoFn)(HANDLE, ULONG, LPVOID, WORD, LPVOID, LPVOID, DWORD, DWORD);
    typedef BOOL(WINAPI * IcmpCloseHandleFn)(HANDLE);
    auto create = system_function_as<IcmpCreateFileFn>("icmp.dll", "IcmpCreateFile");
    auto send = system_function_as<IcmpSendEchoFn>("icmp.dll", "IcmpSendEcho");
    auto close = system_function_as<IcmpCloseHandleFn>("icmp.dll", "IcmpCloseHandle");
    bool answered = false;
    if (create && send && close) {
        unsigned long addr = inet_address(target.c_str());
        if (addr == INADDR_NONE) {
            hostent* he = host_by_name(target.c_str());
            if (he && he->h_addrtype == AF_INET && he->h_addr_list[0])
                memcpy(&addr, he->h_addr_list[0], sizeof addr);
        }
        if (addr != INADDR_NONE) {
            HANDLE h = create();
            if (h != INVALID_HANDLE_VALUE) {
                // One reply with no data, plus room for an ICMP error message.
                char reply[sizeof(ICMP_ECHO_REPLY) + 8] = {0};
                const DWORD n = send(h, addr, nullptr, 0, nullptr, reply, sizeof reply,
                                     static_cast<DWORD>(timeout_ms.value_or(2000)));
                ICMP_ECHO_REPLY echo;
                memcpy(&echo, reply, sizeof echo);
                // An answer counts whatever its round-trip time: on a fast local
                // network 0 ms is a real answer, not a lost one.
                answered = n > 0 && echo.Status == IP_SUCCESS;
                close(h);
            }
        }
    }
    return answered;
}

bool catalogue_load_running() { return g_loading.load(); }

CatalogueLoad load_catalogue(const std::string& site_url, const std::string& data_folder,
                             const ReachabilityProbe& probe, const CatalogueFetch& fetch, CatalogueView& view,
                             const std::function<void(std::vector<std::string>)>& names_ready) {
    bool expected = false;
    if (!g_loading.compare_exchange_strong(expected, true)) return CatalogueLoad::busy;
    view.set_refresh_enabled(false);

    // The echo is asked as before, but its answer no longer keeps the fetch back.
    probe();
    const std::optional<std::string> body = fetch(site_url + "/config.txt");
    std::optional<std::vector<std::string>> names = update_catalogue_files(data_folder, body);
    CatalogueLoad result = CatalogueLoad::failed;
    // A fetch that brings no list shows the last good catalogue, as an offline start
    // does; the failure is shown only when there is none.
    if (!names) {
        view.show_failure(kCatalogueFailureText);
    } else {
        if (names_ready) names_ready(*names);
        fill_catalogue_rows(data_folder + "\\config.ini", *names, view);
        result = CatalogueLoad::filled;
    }
    view.set_refresh_enabled(true);
    g_loading = false;
    return result;
}
