#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The plain decisions of start-up, apart from the screens that act on them.
namespace bootstrap {

// The built-in bootstrap list as compiled in: Base64 of a JSON array of HTTPS addresses.
std::string builtInList();

// The addresses of a list text (Base64 of a JSON array); entries that are not texts are left
// out, and a text that is not such a list gives none.
std::vector<std::string> decodeList(std::string_view base64);

// The addresses in use: every `--bootstrap-url URL` (or `--bootstrap-url=URL`) of the command
// line in order, or, when there is none, the built-in list.
std::vector<std::string> addresses(const QStringList& arguments);

// The main URL a bootstrap answer (or the stored "URL") names: the text without a leading byte
// order mark and surrounding white space, when that is an https address with a host. Anything
// else (an error page, a plain-http address that would carry the identity and token in clear) is
// not one.
std::optional<std::string> mainUrlOf(std::string_view text);

// Another VPN is taken to be up when an interface name contains "tun", "ppp" or "pptp".
bool anotherVpnActive(const QStringList& interfaceNames);

// A decimal integer with an optional sign and nothing else around it.
std::optional<int64_t> parseDecimal(std::string_view text);

// Whether the host's cache is due a clean-up. `clearCache` is the document's CLEAR_CACHE: absent
// or "FALSE" in any letter case never cleans; a number of days otherwise, one day when it is not
// a number. `last` is the time of the previous clean-up.
bool cacheCleanDue(const std::optional<std::string>& clearCache, int64_t nowMs, int64_t lastMs);

// Where a user goes once a language is set: the slides while they are on and unseen, the home
// screen when signed in, else the sign-in choice.
QString screenAfterLanguage(const std::string& sliderStatus, const std::string& sliderShowedAgo,
                            const std::string& token);

// Where start-up leads: the language screen until a language is chosen, then as above.
QString screenAfterStart(const std::string& selectedLang, const std::string& sliderStatus,
                         const std::string& sliderShowedAgo, const std::string& token);

// The country the sign-up form starts with: the document's, "US" when it gives none.
QString signupCountry(const std::string& countryCode);

}  // namespace bootstrap

// Two back requests within a second end the program; a single one only opens the window.
class BackExitWindow {
public:
    // True when this request is the second within the window (the caller ends the program).
    bool press(int64_t nowMs) {
        if (m_pressedOnce && nowMs <= m_deadline) {
            m_pressedOnce = false;
            return true;
        }
        m_pressedOnce = true;
        m_deadline = nowMs + 1000;
        return false;
    }

private:
    bool m_pressedOnce = false;
    int64_t m_deadline = 0;
};
