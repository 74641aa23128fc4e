#pragma once

#include <QObject>
#include <QString>
#include <functional>

namespace viewhost {
class BinaryMessenger;
}

// The one way the program ends once it runs: "Exit" in the tray, a close with no tray to come
// back from, the module destroying the window, and the system's requests (signals, the session's
// end). In order: the connection's cores are stopped, the UI module is told (it reports the
// connection off and forgets it) and given at most a moment to answer, then the event loop ends
// with code 0. A request while the program is already ending changes nothing.
class ProgramEnd : public QObject {
    Q_OBJECT
public:
    struct Steps {
        std::function<void()> stopCores;
        std::function<void(int code)> exit;
    };
    ProgramEnd(viewhost::BinaryMessenger& messenger, Steps steps, int moduleWaitMs,
               QObject* parent = nullptr);

    void request(const QString& reason);
    bool ending() const { return m_ending; }

private:
    void finish();

    viewhost::BinaryMessenger& m_messenger;
    Steps m_steps;
    int m_moduleWaitMs;
    bool m_ending = false;
    bool m_finished = false;
};
