// Check rows of the reinstall and tools check pages.
#include "catalogue/check_rows.h"

#include <windows.h>

#include "base/engine_files.h"
#include "base/platform.h"
#include "base/system_probes.h"
#include "base/wait.h"
#include "state/app_state.h"

// Captions of the hardware row's eight steps: run_hardware_check shows entry n-1 at step n, so the
// fifth (drives) and the eighth (admin rights) are the steps that can fail.
const std::vector<std::string> hardware_step_texts = {
    "正在检测内存使用情况...", "正在检测主板类型..",       "正在检测cpu类型..",     "正在检测显示器分辨率..",
    "正在检测硬盘状态..",     "正在检测驱动程序安装情况..", "正在检测网卡信息..", "正在检测管理权限...",
};

// Captions of the network row's six steps: the fifth is shown just before engine_init runs, so a
// failed initialisation replaces it.
const std::vector<std::string> network_step_texts = {
    "正在检测DNS设置..",     "正在检测WAN连接状态..",        "正在检测网关连接状态..",
    "正在检测网站连接状态..", "正在初始化迅雷云加速模块..", "正在检测internet连接..",
};

namespace {

// Bar position after `step` steps of `amount` each, truncated: step 2 of 16.66666666667 gives 33,
// and step 6 gives 100.
int bar_at(int step, double amount) { return static_cast<int>(step * amount); }

// The bar stays where the last passed step put it.
void fail_row(CheckRowView& row, const std::string& text) {
    row.set_icon(CheckIcon::failed);
    row.set_colour(kRowRed);
    row.set_caption(text);
    app().busy_state = BusyState::idle;
}

bool path_exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

void reset_check_row(CheckRowView& row) {
    row.set_colour(kRowGrey);
    row.set_bar(0);
    row.set_icon(CheckIcon::pending);
}

// The type is asked of the root with its backslash ("C:\"), but the name is stored without it
// ("C:").
std::vector<std::string> list_fixed_drives() {
    std::vector<std::string> drives;
    for (char l = 'A'; l <= 'Z'; ++l) {
        const std::string name = std::string(1, l) + ":";
        if (platform().drive_type(name + "\\") == DRIVE_FIXED) drives.push_back(name);
    }
    return drives;
}

std::string get_volume_file_system(const std::string& root) {
    char volume[255], fs[255];
    // Blanks, not zeros: when the call writes nothing, strnlen finds no terminator and the result
    // is all 255 blanks.
    memset(volume, ' ', sizeof volume);
    memset(fs, ' ', sizeof fs);
    DWORD serial = 0, max_component = 0;
    GetVolumeInformationA(root.c_str(), volume, sizeof volume, &serial, &max_component, nullptr, fs, sizeof fs);
    return std::string(fs, strnlen(fs, sizeof fs));
}

SystemInfoTexts make_system_info_texts(const std::string& os_name, const std::string& data_folder) {
    SystemInfoTexts t;
    t.os = os_name + " (" + std::to_string(get_os_bitness()) + "位)";
    t.language = "中文（简体，中国）";
    t.root = get_system_drive_root();
    // The same root as `root`, so file_system describes the drive shown there.
    t.file_system = get_volume_file_system(get_system_drive_root());
    t.data_folder = data_folder;
    return t;
}

bool run_hardware_check(CheckRowView& row, const std::function<void()>& start_info_worker) {
    // A pass leaves job_running in place. It goes back to idle through a failed row, a passed
    // network row or the tools animation.
    app().busy_state = BusyState::job_running;
    row.set_icon(CheckIcon::running);
    if (start_info_worker) start_info_worker();
    for (int n = 1; n <= 8; ++n) {
        wait_pumping_messages(200);
        row.set_caption(hardware_step_texts[static_cast<size_t>(n) - 1]);
        // Only exactly one fixed drive fails this step; no fixed drive at all passes. The list is
        // kept in app().fixed_drives either way.
        if (n == 5) {
            app().fixed_drives = list_fixed_drives();
            if (app().fixed_drives.size() == 1) {
                fail_row(row, "软件不支持单分区，请将硬盘分为2个以上分区在使用。");
                return false;
            }
        }
        if (n == 8 && !platform().is_user_admin()) {
            fail_row(row, "当前用户管理权限太低，请以管理员方式运行！");
            return false;
        }
        // Eight steps of 12.5 end at 100.
        row.set_bar(bar_at(n, 12.5));
    }
    row.set_icon(CheckIcon::passed);
    row.set_caption("硬件检测已通过.");
    return true;
}

bool run_component_check(CheckRowView& row) {
    row.set_icon(CheckIcon::running);
    const std::vector<EngineFile>& files = engine_files();
    wait_pumping_messages(100);
    // Each file gets its caption and about 200 ms of waits. The bar stays at k*12.5, so it reaches
    // 100 only with eight files.
    for (size_t k = 1; k <= files.size(); ++k) {
        const EngineFile& f = files[k - 1];
        // A missing file stops the row at once, and the files after it are not checked.
        if (!path_exists(engine_file_path(f))) {
            fail_row(row, std::string("缺少组件") + f.name + ",请重启软件！");
            return false;
        }
        row.set_caption(std::string("云加速组件") + f.name);
        for (int i = 0; i < 8; ++i) {
            wait_pumping_messages(25);
            row.set_bar(bar_at(static_cast<int>(k), 12.5));
        }
    }
    row.set_icon(CheckIcon::passed);
    row.set_caption("软件检测已通过.");
    return true;
}

bool run_network_check(CheckRowView& row, const std::function<int()>& engine_init) {
    row.set_icon(CheckIcon::running);
    for (int n = 1; n <= 6; ++n) {
        wait_pumping_messages(100);
        row.set_caption(network_step_texts[static_cast<size_t>(n) - 1]);
        // A null engine_init fails like one returning 0. It is called only here, after step 5's
        // caption is shown.
        if (n == 5 && (!engine_init || engine_init() == 0)) {
            fail_row(row, "初始化云加速组件失败！重启软件重试!");
            return false;
        }
        row.set_bar(bar_at(n, 16.66666666667));
    }
    row.set_icon(CheckIcon::passed);
    row.set_caption("网络连接正常.");
    // Ends the job_running state that run_hardware_check set.
    app().busy_state = BusyState::idle;
    return true;
}

void animate_tools_component_check(CheckRowView& row) {
    row.set_icon(CheckIcon::running);
    wait_pumping_messages(100);
    // Ten steps of 200 ms each, moving the bar from 10 to 100.
    for (int i = 1; i <= 10; ++i) {
        row.set_caption("正在检测软件组件" + std::to_string(i));
        wait_pumping_messages(200);
        row.set_bar(i * 10);
    }
    row.set_icon(CheckIcon::passed);
    row.set_caption("软件检测已通过.");
    app().busy_state = BusyState::idle;
}
