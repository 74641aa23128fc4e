#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

// What the interface needs from the desktop, behind one seam so that screens are tested without
// a window or a network: the module's entry point serves it through the host's plugins.
class UiPlatform {
public:
    virtual ~UiPlatform() = default;

    // False when no network at all is up (the connectivity check answers "none").
    virtual QCoro::Task<bool> hasNetwork() = 0;
    // Names of the network interfaces that are up ("eth0", "tun0", "wg0").
    virtual QStringList activeInterfaceNames() = 0;
    // Opens an address in the system's handler (browser, mail, messenger); false when refused
    // or nothing could open it.
    virtual QCoro::Task<bool> openUrl(QString url) = 0;
    // Puts a text on the clipboard.
    virtual void copyText(const QString& text) = 0;
    // Hides the window (the tray icon brings it back).
    virtual QCoro::Task<void> hideWindow() = 0;
    // True while the program's window is the active one (it has not handed the foreground to
    // another program).
    virtual bool windowActive() = 0;
};
