// The image catalogue: the two ini files in the data folder, their rows, and the
// checks an entry must pass before its name or address is used.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// One image section of "config.ini". Its section name is also the image file's
// base name (data folder + "\" + section + ".gho").
struct CatalogueEntry {
    std::string section;
    std::string name;       // display name
    std::string reference;  // free text under the name
    std::string date;
    std::string volume;
    std::string http;       // download address
};

extern const char kCatalogueFailureText[];   // shown when neither file has a list
extern const char kInstallCellText[];        // "安装此系统"

// A value of an ini file through GetPrivateProfileStringA (10,240-byte buffer,
// empty default). Bytes of 0x20 or less are skipped at the start of the file name,
// the section and the key; when one of them is then empty the value is empty.
std::string read_profile_value(const std::string& file, const std::string& section, const std::string& key);

// Splits on `separator`: empty pieces between separators and an empty first piece
// stay, an empty last piece is dropped, the empty text gives none; the second byte
// of a double-byte character is never taken for the separator.
std::vector<std::string> split_text(const std::string& text, char separator);

// A section name usable as the image's file name: it cannot leave the data folder
// and cannot change the Ghost command line or the batch file that runs it.
bool is_safe_section_name(const std::string& section);
// A download address the engine may be given: http:// or https:// and a host, and
// no longer than the engine keeps (2,083 UTF-16 units), so that it is never cut.
bool is_download_url(const std::string& url);

// The most the catalogue request keeps of the site's answer: far above any real
// catalogue; a longer answer fails the request and changes no catalogue file.
constexpr uint64_t kCatalogueBodyLimit = 4 * 1024 * 1024;

CatalogueEntry read_catalogue_entry(const std::string& ini_file, const std::string& section);

// Where the rows go (the catalogue list of the main window, or a test's record).
// Rows and columns count from 1.
class CatalogueView {
public:
    virtual ~CatalogueView() = default;
    virtual void delete_all_rows() = 0;
    virtual void append_row() = 0;
    virtual void set_row_picture(int row) = 0;
    virtual void set_cell_title(int row, int column, const std::string& text) = 0;
    virtual void set_cell_extra(int row, int column, const std::string& text) = 0;
    virtual void reapply_install_column_style() = 0;
    virtual void redraw() = 0;
    virtual void show_failure(const std::string& text) = 0;
    // The refresh button: off while a load runs.
    virtual void set_refresh_enabled(bool enabled) = 0;
};

// Steps of a load after the fetch: with `fetched_body`, stores it as
// "configbak.ini"; then decides which file holds the catalogue. A body with a
// non-empty list is copied over "config.ini" (never deleted first, so a failed copy
// keeps the last good catalogue). Returns the section names of "config.ini", or
// nullopt when neither file holds a list.
std::optional<std::vector<std::string>> update_catalogue_files(const std::string& data_folder,
                                                               const std::optional<std::string>& fetched_body);

// Fills the rows from "config.ini", row by row with short message-pumping waits.
void fill_catalogue_rows(const std::string& config_ini, const std::vector<std::string>& names, CatalogueView& view);

// One ICMP echo to `host` (empty: the program's probe host) within timeout_ms.
// True when an answer came (a 0 ms answer is an answer).
bool check_internet_reachable(std::optional<int> timeout_ms = std::nullopt, const std::string& host = std::string());

using CatalogueFetch = std::function<std::string(const std::string& url)>;
using ReachabilityProbe = std::function<bool()>;

enum class CatalogueLoad { filled, failed, busy };

// The whole load: probe, fetch site_url + "/config.txt", update the files, and
// replace `section_names` and the rows. The echo is a hint, not a gate: many
// networks drop it and carry HTTP, so the catalogue is fetched whatever it answers.
// A fetch that brings no list shows the last good catalogue's rows, or the failure
// text when there is none. One load at a time owns the list and the
// names: a load that finds another running returns `busy` and changes nothing.
// `names_ready` is called with the new names right before the rows are replaced,
// on the loading thread, for a caller that must hand them over under its own lock.
CatalogueLoad load_catalogue(const std::string& site_url, const std::string& data_folder,
                             const ReachabilityProbe& probe, const CatalogueFetch& fetch, CatalogueView& view,
                             const std::function<void(std::vector<std::string>)>& names_ready);

// True while a load runs (for the install click: no click pairs a row of the old
// list with the new names).
bool catalogue_load_running();
