#pragma once

#include <QString>

// The message the tray icon shows the first time the window hides into it, in the interface's
// language ("fa", "fa_IR" and "fa-IR" alike); English for a language the program does not have.
// The menu's entries keep their English names, so the texts quote "Exit" as it stands.
QString trayNoticeText(const QString& language);
