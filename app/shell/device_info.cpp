/*
 * Builds a DeviceInfo from os-release text one line at a time, with quotes and escapes taken off
 * the values; fields other than name and version stay empty.
 */
#include "shell/device_info.h"

#include <sstream>

namespace {

std::string unquote(std::string v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        std::string out;
        for (size_t i = 1; i + 1 < v.size(); ++i) {
            // A backslash gives way to the character after it; one directly before the closing
            // quote has nothing inside to escape and is kept.
            if (v[i] == '\\' && i + 2 < v.size())
                ++i;
            out.push_back(v[i]);
        }
        return out;
    }
    return v;
}

}  // namespace

DeviceInfo parseOsRelease(const std::string& text) {
    DeviceInfo info;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        if (eq == std::string::npos || line.empty() || line[0] == '#')
            continue;
        std::string key = line.substr(0, eq);
        std::string value = unquote(line.substr(eq + 1));
        if (key == "NAME")
            info.productName = value;
        else if (key == "VERSION_ID")
            info.displayVersion = value;
    }
    return info;
}
