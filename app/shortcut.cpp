// Desktop shortcut through the shell-link object.
#include "app/shortcut.h"

#include <windows.h>
#include <objidl.h>
#include <shlobj.h>

#include <vector>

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

bool save_shortcut(const std::string& link_path, const std::string& target) {
    int wlen = MultiByteToWideChar(CP_ACP, 0, link_path.c_str(), -1, nullptr, 0);
    if (wlen <= 0) return false;
    std::vector<wchar_t> wpath(wlen);
    MultiByteToWideChar(CP_ACP, 0, link_path.c_str(), -1, wpath.data(), wlen);

    ComPtr<IShellLinkA> link;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, link.put_void())))
        return false;
    ComPtr<IPersistFile> file;
    return SUCCEEDED(link->SetPath(target.c_str())) && SUCCEEDED(link->SetShowCmd(SW_SHOW)) &&
           SUCCEEDED(link->QueryInterface(IID_IPersistFile, file.put_void())) &&
           SUCCEEDED(file->Save(wpath.data(), TRUE));
}

void create_desktop_shortcut(const std::string& product_name) {
    save_shortcut(desktop_link_path(desktop_directory(), product_name), own_executable_path());
}
