// Folder owners and access lists through the Win32 security calls.
#include "base/folder_security.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include "base/handles.h"

namespace {

// A security descriptor made from its SDDL text, released with LocalFree.
class Descriptor {
public:
    explicit Descriptor(const std::string& sddl) {
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl.c_str(), SDDL_REVISION_1, &sd_, nullptr))
            sd_ = nullptr;
    }
    ~Descriptor() {
        if (sd_) LocalFree(sd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    PSECURITY_DESCRIPTOR get() const { return sd_; }
    PSID owner() const {
        PSID sid = nullptr;
        BOOL defaulted = FALSE;
        return sd_ && GetSecurityDescriptorOwner(sd_, &sid, &defaulted) ? sid : nullptr;
    }
    PACL list() const {
        BOOL present = FALSE, defaulted = FALSE;
        PACL acl = nullptr;
        return sd_ && GetSecurityDescriptorDacl(sd_, &present, &acl, &defaulted) && present ? acl : nullptr;
    }

private:
    PSECURITY_DESCRIPTOR sd_ = nullptr;
};

// Turns one privilege of the process on while it lives (when the account holds it)
// and gives the privilege its earlier state back.
class ScopedPrivilege {
public:
    explicit ScopedPrivilege(const char* name) {
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token_.put())) return;
        TOKEN_PRIVILEGES on = {};
        on.PrivilegeCount = 1;
        on.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        if (!LookupPrivilegeValueA(nullptr, name, &on.Privileges[0].Luid)) return;
        DWORD size = 0;
        changed_ = AdjustTokenPrivileges(token_.get(), FALSE, &on, sizeof before_, &before_, &size) &&
                   GetLastError() == ERROR_SUCCESS;
    }
    ~ScopedPrivilege() {
        if (changed_) AdjustTokenPrivileges(token_.get(), FALSE, &before_, 0, nullptr, nullptr);
    }
    ScopedPrivilege(const ScopedPrivilege&) = delete;
    ScopedPrivilege& operator=(const ScopedPrivilege&) = delete;

private:
    Handle token_;
    TOKEN_PRIVILEGES before_ = {};
    bool changed_ = false;
};

// The object at `path` itself: a link there is opened as the link, not followed. Held
// without delete sharing, so it cannot be renamed or removed while the handle lives.
Handle open_itself(const std::string& path, DWORD access) {
    return Handle(CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

bool identity(HANDLE h, BY_HANDLE_FILE_INFORMATION* info) { return GetFileInformationByHandle(h, info) != FALSE; }

bool is_plain_folder(const BY_HANDLE_FILE_INFORMATION& info) {
    return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool same_object(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

}  // namespace

unsigned long create_folder_with_security(const std::string& path, const std::string& sddl) {
    Descriptor sd(sddl);
    if (!sd.get()) return GetLastError();
    SECURITY_ATTRIBUTES sa = {sizeof sa, sd.get(), FALSE};
    return CreateDirectoryA(path.c_str(), &sa) ? ERROR_SUCCESS : GetLastError();
}

unsigned long give_folder_security(const std::string& path, const std::string& sddl) {
    Descriptor sd(sddl);
    if (!sd.get() || !sd.owner() || !sd.list()) return ERROR_INVALID_SECURITY_DESCR;
    // The owner first: an administrator may always take ownership, and the owner may
    // always write the list, whatever list the folder had.
    ScopedPrivilege take_ownership("SeTakeOwnershipPrivilege");
    Handle for_owner = open_itself(path, READ_CONTROL | WRITE_OWNER);
    BY_HANDLE_FILE_INFORMATION first = {}, second = {};
    if (!for_owner) return GetLastError();
    if (!identity(for_owner.get(), &first)) return GetLastError();
    if (!is_plain_folder(first)) return ERROR_DIRECTORY;
    DWORD error = SetSecurityInfo(for_owner.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, sd.owner(), nullptr,
                                  nullptr, nullptr);
    if (error != ERROR_SUCCESS) return error;
    Handle for_list = open_itself(path, READ_CONTROL | WRITE_DAC);
    if (!for_list) return GetLastError();
    if (!identity(for_list.get(), &second)) return GetLastError();
    if (!same_object(first, second)) return ERROR_DIRECTORY;
    // Inheritable entries of the new list reach what the folder holds.
    return SetSecurityInfo(for_list.get(), SE_FILE_OBJECT,
                           DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                           sd.list(), nullptr);
}
