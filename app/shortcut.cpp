// Desktop shortcut through the shell-link object.
#include "app/shortcut.h"

#include <windows.h>
#include <objidl.h>
#include <shlobj.h>

#include "base/file_output.h"
#include "base/handles.h"
#include "base/text_helpers.h"

std::string desktop_link_path(const std::string& desktop_dir, const std::string& product_name) {
    // Only the link's own file name decides the extension: a '.' in a profile
    // folder's name must not leave the shortcut without ".lnk" (it would not work).
    std::string path = desktop_dir + product_name;
    if (product_name.find('.') == std::string::npos) path += ".lnk";
    return path;
}

std::string desktop_directory() {
    char buf[MAX_PATH] = {0};
    if (!SHGetSpecialFolderPathA(nullptr, buf, CSIDL_DESKTOPDIRECTORY, FALSE) || !buf[0]) return std::string();
    std::string dir(buf);
    if (!ends_with_char(dir, '\\')) dir += '\\';
    return dir;
}

std::string own_executable_path() {
    char buf[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
    return (n && n < sizeof buf) ? std::string(buf, n) : std::string();
}

namespace {

// The bytes of a shell link to target, as the shell itself would write them to a file.
bool link_bytes(const std::string& target, std::string& out) {
    ComPtr<IShellLinkA> link;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, link.put_void())))
        return false;
    ComPtr<IPersistStream> persist;
    ComPtr<IStream> stream;
    if (FAILED(link->SetPath(target.c_str())) || FAILED(link->SetShowCmd(SW_SHOW)) ||
        FAILED(link->QueryInterface(IID_IPersistStream, persist.put_void())) ||
        CreateStreamOnHGlobal(nullptr, TRUE, stream.put()) != S_OK || FAILED(persist->Save(stream.get(), TRUE)))
        return false;
    HGLOBAL memory = nullptr;
    STATSTG stat = {};
    if (GetHGlobalFromStream(stream.get(), &memory) != S_OK || stream->Stat(&stat, STATFLAG_NONAME) != S_OK ||
        stat.cbSize.QuadPart > GlobalSize(memory))
        return false;
    const void* bytes = GlobalLock(memory);
    if (!bytes) return false;
    out.assign(static_cast<const char*>(bytes), static_cast<size_t>(stat.cbSize.QuadPart));
    GlobalUnlock(memory);
    return true;
}

}  // namespace

bool save_shortcut(const std::string& link_path, const std::string& target) {
    // The link is put together in memory and written as one whole file. Saving it
    // through the shell's file interface writes the same bytes but, under Wine, also
    // starts a process of its own for every save (most of the start-up's time).
    std::string bytes;
    if (!link_bytes(target, bytes) || !write_whole_file(link_path, bytes.data(), bytes.size())) return false;
    SHChangeNotify(SHCNE_CREATE, SHCNF_PATHA, link_path.c_str(), nullptr);
    return true;
}

void create_desktop_shortcut(const std::string& product_name) {
    save_shortcut(desktop_link_path(desktop_directory(), product_name), own_executable_path());
}
