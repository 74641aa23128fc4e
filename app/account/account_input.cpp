/*
 * Filters typed names down to the account alphabet and checks form fields before they are sent.
 * The two filters share one per-character test and differ only in whether a space passes. The
 * validators are separate from the filters: they look at length or e-mail form and do not test the
 * alphabet.
 */
#include "account/account_input.h"

#include "shell/filter.h"

namespace accountinput {

namespace {

// The account alphabet's Persian and Arabic letters.
constexpr char16_t kArabicLetters[] =
    u"\u06a9\u06cc\u0686\u0698\u0622\u063a\u0638\u0636\u0630\u062e\u062b\u062a\u0634\u0631"
    u"\u0642\u0635\u062c\u0641\u0639\u0633\u0646\u0645\u0644\u0629\u0649\u0643\u064a\u0637"
    u"\u0626\u0621\u0624\u062d\u0632\u0648\u0647\u062f\u0628\u0627\u067e\u06af";

bool allowed(char16_t c, bool space) {
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))
        return true;
    if ((c >= 0x06F0 && c <= 0x06F9) || (c >= 0x0660 && c <= 0x0669))
        return true;
    if (c == u'-' || c == u'_' || c == u'.')
        return true;
    if (space && c == u' ')
        return true;
    // The array ends with the literal's terminating zero, which this loop also visits; without the
    // zero test U+0000 would count as an allowed letter.
    for (char16_t letter : kArabicLetters)
        if (letter != 0 && c == letter)
            return true;
    return false;
}

// Works on single UTF-16 units, so both halves of a surrogate pair are dropped. "ab c!" becomes
// "abc" without `space` and "ab c" with it.
QString keep(const QString& text, bool space) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        if (allowed(c.unicode(), space))
            out.append(c);
    return out;
}

}  // namespace

QString allowUserName(const QString& text) {
    return keep(text, false);
}

QString allowFullName(const QString& text) {
    return keep(text, true);
}

QString signinUserNameError(const QString& text) {
    return text.isEmpty() ? QStringLiteral("UsernameError") : QString();
}

QString signinPasswordError(const QString& text) {
    return text.isEmpty() ? QStringLiteral("PasswordError") : QString();
}

QString fullNameError(const QString& text) {
    return text.size() < 5 ? QStringLiteral("FullNameError") : QString();
}

QString signupUserNameError(const QString& text) {
    return text.size() < 3 ? QStringLiteral("UsernameError") : QString();
}

// Empty and short passwords get different messages: five units give "PasswordLengthError", six
// pass.
QString signupPasswordError(const QString& text) {
    if (text.isEmpty())
        return QStringLiteral("PasswordError");
    if (text.size() < 6)
        return QStringLiteral("PasswordLengthError");
    return {};
}

// An empty address passes, which makes the field optional.
QString emailError(const QString& text) {
    if (text.isEmpty() || Filter::isEmail(text.toStdString()))
        return {};
    return QStringLiteral("EmailOPErr");
}

// Only the length is checked, since a user name is as valid here as an address.
QString recoveryError(const QString& text) {
    return text.size() < 3 ? QStringLiteral("EmailUserErr") : QString();
}

}  // namespace accountinput
