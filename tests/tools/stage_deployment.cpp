// Test tool: runs one install deployment in the current Wine prefix (of a stand-in
// image that it writes into D:\merrin when there is none) and leaves what it wrote in
// C:\ (rdos.ima, grldr, menu.lst, grldr.mbr on the BCD route, ghostwj.bat), for tests
// that put those files into a disk image and boot it. The restart request
// and the disk numbers are faked; the boot-entry commands reach a fake system bcdedit
// (fake_bcdedit.exe beside this tool, copied into the system folder) and are logged
// to C:\qelmo-stage\bcdedit.log.
//
//   stage_deployment.exe [section]     exit code 0 when the deployment succeeded
#include <windows.h>

#include <cstdio>
#include <string>

#include "state/app_state.h"
#include "deploy/deployment.h"
#include "tests/support/test_support.h"

int main(int argc, char** argv) {
    init_app_state();
    app().product_name = "Qelmo一键重装系统";
    app().data_folder = "D:\\merrin";
    app().selected_section = argc > 1 ? argv[1] : "win7";

    FakePlatform fake;
    fake.windows_dir = "C:\\windows";
    fake.system_dir = "C:\\windows\\system32";
    fake.program_dir = "C:\\qelmo-stage\\";
    fake.numbers['C'] = {0, 1};
    fake.numbers['D'] = {0, 2};
    ScopedPlatform use(&fake);

    char self[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
    std::string folder(self, n);
    folder = folder.substr(0, folder.rfind('\\') + 1);
    make_dirs("C:\\qelmo-stage");
    if (!CopyFileA((folder + "fake_bcdedit.exe").c_str(), "C:\\windows\\system32\\bcdedit.exe", FALSE)) {
        std::fprintf(stderr, "stage_deployment: cannot place the fake bcdedit\n");
        return 2;
    }
    SetEnvironmentVariableA("QELMO_FAKE_BCDEDIT_LOG", "C:\\qelmo-stage\\bcdedit.log");

    // The image the install stages must be there; its bytes do not matter here.
    const std::string image = app().data_folder + "\\" + app().selected_section + ".gho";
    if (GetFileAttributesA(image.c_str()) == INVALID_FILE_ATTRIBUTES) {
        make_dirs(app().data_folder);
        write_file(image, "image");
    }

    Deployment deployment;
    DeployStatus s = deploy_reinstall_and_restart(deployment);
    DeleteFileA("C:\\windows\\system32\\bcdedit.exe");
    if (!s.ok) {
        std::fprintf(stderr, "stage_deployment: %s\n", s.message.c_str());
        return 1;
    }
    std::printf("staged; restart requests: %d\n", fake.restart_requests);
    return 0;
}
