// The check rows of the two check pages: a label, a progress bar and a status
// picture per row, driven step by step on the UI thread with message-pumping waits.
// The pages bind their own controls to CheckRowView; everything else lives here.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class CheckIcon { pending, running, passed, failed };

constexpr uint32_t kRowGrey = 0x808080;  // every row label after a reset
constexpr uint32_t kRowRed = 255;        // a failed row's label

class CheckRowView {
public:
    virtual ~CheckRowView() = default;
    virtual void set_caption(const std::string& text) = 0;
    virtual void set_colour(uint32_t colorref) = 0;
    virtual void set_bar(int position) = 0;
    virtual void set_icon(CheckIcon icon) = 0;
};

extern const std::vector<std::string> hardware_step_texts;  // eight texts
extern const std::vector<std::string> network_step_texts;   // six texts

// Grey label, empty bar, pending picture; the caption stays.
void reset_check_row(CheckRowView& row);

// Every letter A: to Z: whose drive type is fixed, as "X:".
std::vector<std::string> list_fixed_drives();

// The file system's name of a volume root ("NTFS"); 255 blanks when Windows does not say.
std::string get_volume_file_system(const std::string& root);

// The five system-information texts of a check page, in the order they are written.
struct SystemInfoTexts {
    std::string os;           // "Windows 7 (64位)"
    std::string language;     // "中文（简体，中国）"
    std::string root;         // "C:\"
    std::string file_system;  // "NTFS"
    std::string data_folder;
};
SystemInfoTexts make_system_info_texts(const std::string& os_name, const std::string& data_folder);

// The rows. Each returns true when it passed; a failed row shows its failure text in
// red with the failed picture and sets the busy state back to idle.
// The hardware row sets the busy state to job_running and starts the system-information
// worker through `start_info_worker`.
bool run_hardware_check(CheckRowView& row, const std::function<void()>& start_info_worker);
bool run_component_check(CheckRowView& row);
// `engine_init` is the download engine's initialisation: non-zero on success.
bool run_network_check(CheckRowView& row, const std::function<int()>& engine_init);
// The tools page's second row: ten timed steps that cannot fail.
void animate_tools_component_check(CheckRowView& row);
