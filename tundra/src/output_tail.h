#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tundra {

// The last lines a child wrote, kept in bounded memory for error texts. Terminal colour codes and
// other control characters are dropped so the lines read well in a message box.
class OutputTail {
public:
    static constexpr size_t kMaxLines = 40;
    static constexpr size_t kMaxLineLength = 600;

    void append(std::string_view bytes);
    // Completed lines, oldest first, followed by an unfinished last line if any.
    std::vector<std::string> lines() const;

private:
    void endLine();

    mutable std::mutex m_mutex;
    std::deque<std::string> m_lines;
    std::string m_partial;
    std::string m_reason;  // first Go panic line, kept beyond the window
    bool m_inEscape = false;
};

// The line that best says why a core failed: a Go panic or fatal error line; else the last line
// that names a fatal error, a failure or an error; else the last non-empty line; else "".
std::string pickErrorLine(const std::vector<std::string>& lines);

}  // namespace tundra
