#pragma once

#include <QString>

// What the account forms accept and when they complain. Validators return the translation key
// of their message, or the empty text when the value passes. Lengths are UTF-16 code units.
namespace accountinput {

// The user name's allowed characters: Latin letters, the Persian and Arabic letters of the
// account alphabet, Latin, Persian and Arabic-Indic digits, "-", "_" and ".". Everything else is
// dropped, the rest keeps its order.
QString allowUserName(const QString& text);
// The same class with the space added (full names).
QString allowFullName(const QString& text);

// Sign-in form.
QString signinUserNameError(const QString& text);
QString signinPasswordError(const QString& text);

// Sign-up form.
QString fullNameError(const QString& text);
QString signupUserNameError(const QString& text);
QString signupPasswordError(const QString& text);
QString emailError(const QString& text);

// Recovery form: an e-mail address or a user name.
QString recoveryError(const QString& text);

}  // namespace accountinput
