#pragma once

#include <QString>

class Navigator;

// Replaces every screen with a fresh home screen opened for `reason` ("" or "Server"); the home
// screen is registered as "Home" and "Home/<reason>".
void openHomeScreen(Navigator& navigator, const QString& reason);
