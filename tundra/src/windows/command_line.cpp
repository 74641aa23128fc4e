/*
 * Builds the two flat texts that ChildProcess::spawn hands to CreateProcessW, the command line and
 * the environment block. Both functions work only on their arguments and share no state.
 */
#include "command_line.h"

#include <windows.h>

#include <algorithm>

namespace tundra {

std::wstring commandLine(const std::vector<std::wstring>& arguments) {
    std::wstring line;
    for (const std::wstring& argument : arguments) {
        if (!line.empty())
            line.push_back(L' ');
        if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
            line += argument;
            continue;
        }
        line.push_back(L'"');
        size_t backslashes = 0;
        for (wchar_t c : argument) {
            if (c == L'\\') {
                ++backslashes;
                continue;
            }
            // Backslashes before a quote are doubled, and the quote escaped with one more.
            line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
            backslashes = 0;
            line.push_back(c);
        }
        // Before the closing quote they are doubled too.
        line.append(backslashes * 2, L'\\');
        line.push_back(L'"');
    }
    return line;
}

std::wstring environmentBlock(const std::vector<std::wstring>& entries) {
    std::vector<std::wstring> sorted = entries;
    // Only the names are compared: over whole entries "A1=x" would sort before "A=x", because '1'
    // is below '='. Equal names keep their given order.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const std::wstring& a, const std::wstring& b) {
                         const std::wstring nameA = a.substr(0, a.find(L'='));
                         const std::wstring nameB = b.substr(0, b.find(L'='));
                         return CompareStringOrdinal(nameA.c_str(), static_cast<int>(nameA.size()),
                                                     nameB.c_str(), static_cast<int>(nameB.size()),
                                                     TRUE) == CSTR_LESS_THAN;
                     });
    std::wstring block;
    for (const std::wstring& entry : sorted) {
        block += entry;
        block.push_back(L'\0');
    }
    // Without entries no NUL has been written yet, so this adds the first of the two.
    if (block.empty())
        block.push_back(L'\0');
    block.push_back(L'\0');
    return block;
}

}  // namespace tundra
