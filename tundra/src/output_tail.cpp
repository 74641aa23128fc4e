/*
 * Turns a child's raw output into clean lines and picks one for an error text. append() feeds
 * bytes through a small state machine, endLine() moves each finished line into a bounded window,
 * and lines() hands out a copy that pickErrorLine() can search. append() and lines() may run on
 * different threads, so both take the mutex; endLine() relies on append() already holding it.
 */
#include "output_tail.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace tundra {

namespace {

std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// A Go core that panics prints the reason first and a stack trace after it.
bool isGoPanic(const std::string& line) {
    // rfind with position 0 is a prefix test, so "panic: " further along a line does not count.
    const std::string t = trimmed(line);
    return t.rfind("panic: ", 0) == 0 || t.rfind("fatal error: ", 0) == 0;
}

}  // namespace

void OutputTail::append(std::string_view bytes) {
    std::lock_guard lock(m_mutex);
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        // The flag is a member, so a sequence split over two append() calls is still dropped
        // whole. In ESC [ 3 1 m, the digits lie below 0x40 and 'm' ends it.
        if (m_inEscape) {
            // CSI sequences end with a byte in @..~; '[' itself continues the sequence.
            if (u >= 0x40 && u <= 0x7E && c != '[')
                m_inEscape = false;
            continue;
        }
        if (c == '\n') {
            endLine();
        } else if (u == 0x1B) {
            m_inEscape = true;
        } else if (c == '\r') {
            continue;
        } else if (m_partial.size() < kMaxLineLength) {
            // Past kMaxLineLength, bytes are dropped until the next newline. A tab becomes a
            // space, so words stay apart.
            m_partial.push_back(u < 0x20 || u == 0x7F ? ' ' : c);
        }
    }
}

void OutputTail::endLine() {
    if (m_reason.empty() && isGoPanic(m_partial))
        m_reason = m_partial;
    m_lines.push_back(std::move(m_partial));
    // A moved-from string has unspecified content, so it must be cleared before the next line.
    m_partial.clear();
    if (m_lines.size() > kMaxLines)
        m_lines.pop_front();
}

std::vector<std::string> OutputTail::lines() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> out;
    // A long stack trace may have pushed the panic's reason out of the window; keep it in front.
    if (!m_reason.empty() && std::find(m_lines.begin(), m_lines.end(), m_reason) == m_lines.end())
        out.push_back(m_reason);
    out.insert(out.end(), m_lines.begin(), m_lines.end());
    if (!m_partial.empty())
        out.push_back(m_partial);
    return out;
}

namespace {

bool namesFailure(const std::string& line) {
    std::string lower(line.size(), '\0');
    std::transform(line.begin(), line.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    static constexpr std::array<std::string_view, 3> kWords = {"fatal", "fail", "error"};
    return std::any_of(kWords.begin(), kWords.end(),
                       [&](std::string_view w) { return lower.find(w) != std::string::npos; });
}

}  // namespace

std::string pickErrorLine(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        if (isGoPanic(line))
            return trimmed(line);
    }
    // Searched from the end, because the last failure named is usually closest to the exit.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        if (namesFailure(*it))
            return trimmed(*it);
    }
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        std::string t = trimmed(*it);
        if (!t.empty())
            return t;
    }
    return {};
}

}  // namespace tundra
