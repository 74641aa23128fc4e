#pragma once

#include <QString>

class Navigator;

// Replaces every screen with a fresh home screen and hands it the reason it was opened for
// ("" or "Server") through its `pageKey` property, before its first re-read.
void openHomeScreen(Navigator& navigator, const QString& reason);
