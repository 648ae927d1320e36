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
    // Converts the SDDL text into a descriptor the system allocates. On failure sd_ is put back to
    // nullptr, so get() reports the failure and the destructor frees nothing, while GetLastError
    // still holds the reason that create_folder_with_security returns.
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
    // The SID points into sd_ itself, so it is good only while this Descriptor lives. It is
    // nullptr when there is no descriptor, the call fails, or the text names no owner.
    PSID owner() const {
        PSID sid = nullptr;
        BOOL defaulted = FALSE;
        return sd_ && GetSecurityDescriptorOwner(sd_, &sid, &defaulted) ? sid : nullptr;
    }
    // The list; nullptr when there is none, or a null one.
    PACL list() const {
        BOOL present = FALSE, defaulted = FALSE;
        PACL acl = nullptr;
        return sd_ && GetSecurityDescriptorDacl(sd_, &present, &acl, &defaulted) && present ? acl : nullptr;
    }
    // True only when the text marks the list protected (the "P" after "D:"), so the folder takes
    // no entries from its parent.
    bool list_protected() const {
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        return sd_ && GetSecurityDescriptorControl(sd_, &control, &revision) && (control & SE_DACL_PROTECTED);
    }

private:
    PSECURITY_DESCRIPTOR sd_ = nullptr;
};

// A junction or symbolic link is turned away even when it carries the directory bit. The handle it
// is looked at through is the link itself, not its target.
bool is_plain_folder(const BY_HANDLE_FILE_INFORMATION& info) {
    return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Builds the well-known SID with no domain into a buffer of the largest SID size, then compares. A
// null sid or a failed build gives false.
bool is_well_known(PSID sid, WELL_KNOWN_SID_TYPE type) {
    BYTE known[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof known;
    return sid && CreateWellKnownSid(type, nullptr, known, &size) && EqualSid(sid, known);
}

bool is_administrators_or_system(PSID sid) {
    return is_well_known(sid, WinBuiltinAdministratorsSid) || is_well_known(sid, WinLocalSystemSid);
}

// What anyone may be allowed on the folder and what it holds: to read and to run.
const ACCESS_MASK kReadAndRun = FILE_READ_DATA | FILE_READ_EA | FILE_EXECUTE | FILE_READ_ATTRIBUTES | READ_CONTROL |
                                SYNCHRONIZE | GENERIC_READ | GENERIC_EXECUTE;

// Every entry of the list lets others read and run at most.
bool only_they_may_write(PACL list) {
    // Every entry is checked, including those meant only for what the folder holds, since
    // inheritance flags are not looked at. An empty list passes.
    for (DWORD i = 0; i < list->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(list, i, &entry)) return false;
        const ACE_HEADER* header = static_cast<const ACE_HEADER*>(entry);
        if (header->AceType == ACCESS_DENIED_ACE_TYPE) continue;  // gives nothing
        // Entries of any other kind (object or callback entries, for example) are refused rather
        // than read, since their layout differs.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) return false;
        ACCESS_ALLOWED_ACE* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        // The SID begins at SidStart inside the entry. Example: Users with FILE_GENERIC_READ
        // passes, Users with FILE_WRITE_DATA fails, and Administrators with full control passes.
        if ((allowed->Mask & ~kReadAndRun) && !is_administrators_or_system(&allowed->SidStart)) return false;
    }
    return true;
}

}  // namespace

unsigned long create_folder_with_security(const std::string& path, const std::string& sddl) {
    Descriptor sd(sddl);
    if (!sd.get()) return GetLastError();
    // The descriptor stays owned by sd until CreateDirectoryA returns. The handle is not
    // inheritable.
    SECURITY_ATTRIBUTES sa = {sizeof sa, sd.get(), FALSE};
    return CreateDirectoryA(path.c_str(), &sa) ? ERROR_SUCCESS : GetLastError();
}

unsigned long read_folder_security_of(const std::string& path, std::string* sddl) {
    // Opened itself: a link in the folder's place is looked at, not followed.
    Handle folder(CreateFileA(path.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!folder) return GetLastError();
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!GetFileInformationByHandle(folder.get(), &info)) return GetLastError();
    if (!is_plain_folder(info)) return ERROR_DIRECTORY;
    PSECURITY_DESCRIPTOR sd = nullptr;
    const SECURITY_INFORMATION parts = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    // The handle was opened with READ_CONTROL for this call. The system allocates sd, and it is
    // freed below whether or not the conversion succeeds.
    DWORD error = GetSecurityInfo(folder.get(), SE_FILE_OBJECT, parts, nullptr, nullptr, nullptr, nullptr, &sd);
    if (error != ERROR_SUCCESS) return error;
    char* text = nullptr;
    if (ConvertSecurityDescriptorToStringSecurityDescriptorA(sd, SDDL_REVISION_1, parts, &text, nullptr)) {
        *sddl = text;
        LocalFree(text);
    } else {
        error = GetLastError();
    }
    LocalFree(sd);
    return error;
}

bool security_is_the_programs(const std::string& sddl) {
    const Descriptor sd(sddl);
    // Each of these rules the folder out before any entry is read: text that does not parse, an
    // unprotected list, or an owner other than Administrators or SYSTEM.
    if (!sd.get() || !sd.list_protected() || !is_administrators_or_system(sd.owner())) return false;
    const PACL list = sd.list();
    // list() gives nullptr both for a missing list and for a null one, so both say no.
    return list && only_they_may_write(list);
}
