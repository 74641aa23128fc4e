/*
 * Checks the command line before the program starts and answers what needs no window. parse()
 * sorts the arguments into one request or a fault; answerOnTerminal() prints help, version or
 * fault text and gives the exit code, or hands the request back to the caller. Option values are
 * only stepped over here, not kept. The language of the messages comes from the locale variables.
 */
#include "command_line.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "tovren_version.h"

namespace commandline {

namespace {

// With takesValue set, the next argument is the value, unless it was joined with "=".
struct Option {
    std::string_view name;
    bool takesValue;
    bool joinedValue;  // also understood as --name=value by those who read it
};

// Ours. The UI module reads the values (--inspector only as a separate argument).
constexpr std::array<Option, 4> kOwnValueOptions = {{
    {"--profile-dir", true, true},
    {"--bootstrap-url", true, true},
    {"--ca-file", true, true},
    {"--inspector", true, false},
}};

// Qt's own options, which QApplication and its X11 back end take out of the command
// line; Qt spells them with one dash or two.
constexpr std::array<Option, 21> kQtOptions = {{
    {"platform", true, false},
    {"platformpluginpath", true, false},
    {"platformtheme", true, false},
    {"plugin", true, false},
    {"qwindowgeometry", true, false},
    {"qwindowicon", true, false},
    {"qwindowtitle", true, false},
    {"session", true, false},
    {"display", true, false},
    {"geometry", true, false},
    {"title", true, false},
    {"icon", true, false},
    {"name", true, false},
    {"visual", true, false},
    {"style", true, true},
    {"stylesheet", true, true},
    {"qmljsdebugger", false, true},
    {"reverse", false, false},
    {"widgetcount", false, false},
    {"nograb", false, false},
    {"dograb", false, false},
}};

// Everything after it goes to the web engine (Chromium switches), unread by us.
constexpr std::string_view kWebEngineArguments = "--webEngineArgs";

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// How a known option is written in `argument`; nullopt when it is not one.
struct Match {
    // Points into the constant tables above, so it stays valid after match() returns.
    const Option* option;
    bool joined;
};
// Needs an argument of at least two characters starting with a dash, which parse() has checked.
// Our options must be spelled in full with two dashes; for Qt's, one or two are removed first, so
// "-style" and "--style" are the same.
std::optional<Match> match(std::string_view argument) {
    for (const Option& o : kOwnValueOptions) {
        if (argument == o.name)
            return Match{&o, false};
        // The character right after the name must be "=": "--ca-file=x" matches, "--ca-files" does
        // not. "--inspector=1" fails too, as that option has no joined form.
        if (o.joinedValue && startsWith(argument, o.name) && argument.size() > o.name.size() &&
            argument[o.name.size()] == '=')
            return Match{&o, true};
    }
    std::string_view bare = argument.substr(startsWith(argument, "--") ? 2 : 1);
    for (const Option& o : kQtOptions) {
        // Keeps out an option that exists only in joined form: "-qmljsdebugger" alone is unknown,
        // "-qmljsdebugger=x" is accepted.
        if (bare == o.name && (o.takesValue || !o.joinedValue))
            return Match{&o, false};
        if (o.joinedValue && startsWith(bare, o.name) && bare.size() > o.name.size() &&
            bare[o.name.size()] == '=')
            return Match{&o, true};
    }
    return std::nullopt;
}

Parsed fault(Parsed::Fault kind, std::string culprit) {
    Parsed p;
    p.request = Request::Invalid;
    p.fault = kind;
    p.culprit = std::move(culprit);
    return p;
}

// "fa_IR.UTF-8", "zh-CN", "ar" -> one of ours, else "".
std::string ourLanguage(std::string_view locale) {
    static constexpr std::array<std::string_view, 5> kOurs = {"en", "fa", "tr", "ar", "zh"};
    // A third character must be a separator, so "fa_IR" gives "fa" while "fas" gives nothing.
    if (locale.size() < 2 || (locale.size() > 2 && locale[2] != '_' && locale[2] != '-' &&
                              locale[2] != '.' && locale[2] != '@'))
        return {};
    std::string code(locale.substr(0, 2));
    for (char& c : code)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (std::string_view ours : kOurs)
        if (code == ours)
            return code;
    return {};
}

}  // namespace

// The first fault ends the scan and outranks everything before it: "--help --bogus" is Invalid,
// not Help.
Parsed parse(const std::vector<std::string>& arguments) {
    Parsed parsed;
    bool help = false, version = false, status = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& a = arguments[i];
        if (a == kWebEngineArguments)
            break;
        if (a.size() < 2 || a[0] != '-')
            continue;  // a plain argument (or a lone "-"): the UI module's to read
        if (a == "--help" || a == "-h") {
            help = true;
        } else if (a == "--version") {
            version = true;
        } else if (a == "--status") {
            status = true;
        } else if (const auto m = match(a)) {
            if (m->option->takesValue && !m->joined) {
                if (i + 1 >= arguments.size())
                    return fault(Parsed::Fault::MissingValue, a);
                // Steps over the value whatever it looks like: in "--ca-file --help" the second
                // word is a path, not a request for help.
                ++i;
            }
        } else {
            return fault(Parsed::Fault::UnknownOption, a);
        }
    }
    // When several are given, help goes before version and version before status.
    parsed.request = help      ? Request::Help
                     : version ? Request::Version
                     : status  ? Request::Status
                               : Request::Run;
    return parsed;
}

std::string messageLanguage(const std::function<std::string(const char*)>& variable) {
    // gettext's order; LANGUAGE counts only when the locale is not the plain C one.
    std::string locale;
    // The first variable that is not empty decides alone; later ones are not read even if its
    // language is not one of ours.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        locale = variable(name);
        if (!locale.empty())
            break;
    }
    if (locale.empty() || locale == "C" || locale == "POSIX" || startsWith(locale, "C."))
        return "en";
    const std::string list = variable("LANGUAGE");
    size_t start = 0;
    // Takes the first entry we have: "de:fa" gives "fa". Empty entries, as in "::", yield no
    // language and are passed over.
    while (start < list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        const std::string code = ourLanguage(std::string_view(list).substr(start, end - start));
        if (!code.empty())
            return code;
        start = end + 1;
    }
    // Reached when the list is empty or names none of our languages; the locale itself is tried,
    // then English.
    const std::string code = ourLanguage(locale);
    return code.empty() ? "en" : code;
}

std::string messageLanguage() {
    return messageLanguage([](const char* name) {
        const char* value = std::getenv(name);
        // An unset variable counts as an empty one.
        return std::string(value ? value : "");
    });
}

std::string versionText() {
    return std::string("Tovren ") + TOVREN_VERSION_NAME + " (build " + TOVREN_BUILD_NUMBER + ")\n";
}

// No value means that nothing was printed and the program should go on; a number is the exit code
// to end with.
std::optional<int> answerOnTerminal(const Parsed& parsed, const std::string& program) {
    std::string text;
    FILE* stream = stdout;
    int code = 0;
    switch (parsed.request) {
        case Request::Run:
        case Request::Status:
            return std::nullopt;
        case Request::Help:
            text = helpText(messageLanguage(), program);
            break;
        case Request::Version:
            text = versionText();
            break;
        case Request::Invalid:
            text = faultText(parsed, messageLanguage(), program);
            // Faults go to stderr, so they do not mix with output that a script reads from stdout.
            stream = stderr;
            code = kUsageExitCode;
            break;
    }
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
    return code;
}

}  // namespace commandline
