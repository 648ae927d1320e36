// boot.ini's lines as the ini calls see them.
#include "deploy/boot_ini_text.h"

#include <vector>

#include "base/text_helpers.h"

namespace {

// One line that is not blank nor a section name: an entry (key and value) or any other
// text, with the section it stands in. Section names and keys in lower case.
struct IniLine {
    std::string section;
    bool entry = false;
    std::string key;
    std::string value;  // an entry's value, or the whole text of another line
};

std::string trim(const std::string& text) {
    size_t start = 0, end = text.size();
    while (start < end && (text[start] == ' ' || text[start] == '\t')) ++start;
    while (end > start && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    return text.substr(start, end - start);
}

std::vector<IniLine> ini_lines(const std::string& text) {
    std::vector<IniLine> lines;
    std::string section;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);  // '\n' is never the second byte of a character
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        line = trim(line);
        if (line.empty()) continue;
        const size_t close = find_char(line, ']');
        if (line[0] == '[' && close != std::string::npos) {
            section = lower_ascii(trim(line.substr(1, close - 1)));
            continue;
        }
        IniLine l;
        l.section = section;
        const size_t equals = find_char(line, '=');
        l.entry = equals != std::string::npos;
        l.key = l.entry ? lower_ascii(trim(line.substr(0, equals))) : std::string();
        l.value = l.entry ? trim(line.substr(equals + 1)) : line;
        lines.push_back(l);
    }
    return lines;
}

// The three values a deployment writes, and whether `l` holds one of them.
struct DeploymentValues {
    std::string grldr_key;  // lower case
    std::string grldr;      // root + "grldr", lower case
    std::string label;      // the quoted product name
};

bool written_by_deployment(const IniLine& l, const DeploymentValues& v) {
    if (!l.entry) return false;
    if (l.section == "boot loader") {
        return (l.key == "timeout" && l.value == "5") || (l.key == "default" && lower_ascii(l.value) == v.grldr);
    }
    return l.section == "operating systems" && l.key == v.grldr_key && l.value == v.label;
}

const IniLine* find_entry(const std::vector<IniLine>& lines, const IniLine& like) {
    for (const IniLine& l : lines) {
        if (l.entry && l.section == like.section && l.key == like.key) return &l;
    }
    return nullptr;
}

bool same_line(const IniLine& a, const IniLine& b) {
    return a.section == b.section && a.entry == b.entry && a.key == b.key && a.value == b.value;
}

DeploymentValues values_for(const std::string& root, const std::string& product_name) {
    const std::string key = lower_ascii(root + "grldr");
    return {key, key, "\"" + product_name + "\""};
}

}  // namespace

bool boot_ini_text_holds_entry(const std::string& text, const std::string& root, const std::string& product_name) {
    const DeploymentValues v = values_for(root, product_name);
    for (const IniLine& l : ini_lines(text)) {
        if (l.section == "operating systems" && written_by_deployment(l, v)) return true;
    }
    return false;
}

bool boot_ini_changed_only_by_deployment(const std::string& before, const std::string& now, const std::string& root,
                                         const std::string& product_name) {
    const DeploymentValues v = values_for(root, product_name);
    const std::vector<IniLine> was = ini_lines(before);
    // `now` with each value a deployment wrote taken back: the value before, or no
    // line where there was none.
    std::vector<IniLine> back;
    for (const IniLine& l : ini_lines(now)) {
        if (!written_by_deployment(l, v)) {
            back.push_back(l);
            continue;
        }
        const IniLine* earlier = find_entry(was, l);
        if (earlier) back.push_back(*earlier);
    }
    if (back.size() != was.size()) return false;
    for (size_t i = 0; i < back.size(); ++i) {
        if (!same_line(back[i], was[i])) return false;
    }
    return true;
}
