#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <functional>
#include <map>
#include <vector>

// The one navigator of the interface. Screens ask it by name (shell/ui/screens.h), with the
// opening arguments the new screen is made with; QML's StackView follows its signals. A name it
// has no screen for is reported as unknown and nothing is shown in its place.
class BusyOverlay;
class DialogService;

class Navigator : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString current READ current NOTIFY currentChanged)
    Q_PROPERTY(int depth READ depth NOTIFY currentChanged)
    Q_PROPERTY(QString lastUnknown READ lastUnknown NOTIFY unknownScreen)

public:
    // Creates the state object of a screen from its opening arguments; the navigator owns it
    // while the screen is open.
    using StateFactory = std::function<QObject*(const QVariantMap& arguments)>;

    explicit Navigator(QObject* parent = nullptr);

    void registerScreen(const QString& name, const QUrl& view, StateFactory state);
    bool hasScreen(const QString& name) const;

    Q_INVOKABLE bool openOnTop(const QString& name, const QVariantMap& arguments = {});
    Q_INVOKABLE bool replaceAll(const QString& name, const QVariantMap& arguments = {});
    // The system back action on an opened-on-top screen.
    Q_INVOKABLE bool pop();
    // The desktop's back request (Escape, the mouse's back button): first the gate (see
    // `guardBackRequest`), then the current screen's `willPop()` when it has one, otherwise a
    // pop. True when something took the request.
    Q_INVOKABLE bool requestBack();
    // What may take a back request before the screen does; true when it took it.
    void setBackGate(std::function<bool()> gate) { m_backGate = std::move(gate); }
    // Closes every screen at once and deletes their states (at shutdown).
    void clear();

    QString current() const;
    int depth() const { return int(m_stack.size()); }
    QStringList stack() const;
    QObject* currentState() const;
    // True while the screen with this state is open under another one.
    bool isCovered(const QObject* state) const;
    // What the current screen was opened with.
    QVariantMap currentArguments() const;
    QString lastUnknown() const { return m_lastUnknown; }

signals:
    void pushRequested(const QUrl& view, QObject* state, bool replaceAll);
    void popRequested();
    void unknownScreen(const QString& name);
    void currentChanged();

private:
    struct Screen {
        QUrl view;
        StateFactory state;
    };
    struct Entry {
        QString name;
        QVariantMap arguments;
        QPointer<QObject> state;
    };
    bool open(const QString& name, const QVariantMap& arguments, bool replace);

    std::map<QString, Screen> m_screens;
    std::vector<Entry> m_stack;
    QString m_lastUnknown;
    std::function<bool()> m_backGate;
};

// The one order of a back request: while the busy overlay shows, nothing (the request under it
// still runs and its answer belongs to the screen that asked) unless the current screen's state
// says `backWhileBusy` (its overlay is a page loading, which closing cancels); then a shown
// dialog; then the screen. Whoever builds the services calls this once.
void guardBackRequest(Navigator& navigator, const BusyOverlay& busy, DialogService& dialogs);
