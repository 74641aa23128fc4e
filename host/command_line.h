#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

// The program's own command line. It is read before the single-instance lock and before Qt starts,
// so that --help, --version and a mistyped option are answered on the terminal without a display,
// without a window and without disturbing a copy that already runs.
namespace commandline {

enum class Request { Run, Status, Help, Version, Invalid };

struct Parsed {
    Request request = Request::Run;
    enum class Fault { None, UnknownOption, MissingValue } fault = Fault::None;
    std::string culprit;  // the argument at fault
};

// Reads the arguments after the program name. Our options, Qt's own options and plain
// arguments (handed to the UI module as they are) are accepted; anything else that looks like
// an option makes the request Invalid. A wrong argument outweighs --help and --version.
Parsed parse(const std::vector<std::string>& arguments);

// The language for messages on the terminal, one of the interface's five ("en", "fa", "tr",
// "ar", "zh"), chosen from LANGUAGE, LC_ALL, LC_MESSAGES and LANG as gettext does. `variable`
// returns an environment variable's value, "" when unset.
std::string messageLanguage(const std::function<std::string(const char*)>& variable);
std::string messageLanguage();

std::string helpText(const std::string& language, const std::string& program);
std::string versionText();
// Two lines: what is wrong, and where to look.
std::string faultText(const Parsed& parsed, const std::string& language,
                      const std::string& program);

// Exit code of a command line a user gets wrong, as most command-line programs have it.
constexpr int kUsageExitCode = 2;

// Prints the answer to --help, --version or a wrong command line and returns the exit code;
// nothing (and no output) when the program is to run.
std::optional<int> answerOnTerminal(const Parsed& parsed, const std::string& program);

}  // namespace commandline
