#pragma once

// The names the screens are registered and opened by, and the keys of their opening arguments.
// A screen receives its arguments when it is made; nothing is set on it after it opens.

#include <QString>

namespace screen {

inline const QString SplashScreen = QStringLiteral("SplashScreen");
inline const QString SelectLang = QStringLiteral("SelectLang");
inline const QString MSlider = QStringLiteral("MSlider");
inline const QString SelectLogin = QStringLiteral("SelectLogin");
inline const QString Signin = QStringLiteral("Signin");
inline const QString Signup = QStringLiteral("Signup");
inline const QString ForgotPassword = QStringLiteral("ForgotPassword");
inline const QString Home = QStringLiteral("Home");
inline const QString Server = QStringLiteral("Server");
inline const QString Logs = QStringLiteral("Logs");
inline const QString Location = QStringLiteral("Location");
inline const QString Menu = QStringLiteral("Menu");
inline const QString Profile = QStringLiteral("Profile");
inline const QString Package = QStringLiteral("Package");
inline const QString EditAccount = QStringLiteral("EditAccount");
inline const QString Contact = QStringLiteral("Contact");
inline const QString WebView = QStringLiteral("WebView");

}  // namespace screen

namespace screenarg {

// Home: why it opens ("Signup" after a new account, "Server" after another server was picked
// while connected; absent for a plain opening).
inline const QString Reason = QStringLiteral("reason");
// Profile, Package: the screen they were opened from ("Home"; absent from the menu).
inline const QString PageKey = QStringLiteral("pageKey");
// Signup: the country the form starts with.
inline const QString CountryCode = QStringLiteral("countryCode");
// WebView: the screen to go back to, the page's title, its address, and whether the page holds
// the busy overlay until it has loaded.
inline const QString FromPage = QStringLiteral("fromPage");
inline const QString PageName = QStringLiteral("pageName");
inline const QString Address = QStringLiteral("address");
inline const QString HoldsBusy = QStringLiteral("holdsBusy");

}  // namespace screenarg
