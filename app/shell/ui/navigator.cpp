/*
 * Keeps the stack of open screens and tells the views through signals what to push or pop. Opening
 * looks up the registered name, makes the state object, adds the entry and then emits
 * pushRequested() before currentChanged(). A name must be registered first; an unknown one leaves
 * the stack as it was.
 */
#include "shell/ui/navigator.h"

#include <QDebug>
#include <QMetaMethod>

#include "shell/ui/busy_overlay.h"
#include "shell/ui/dialog_service.h"

Navigator::Navigator(QObject* parent) : QObject(parent) {}

void Navigator::registerScreen(const QString& name, const QUrl& view, StateFactory state) {
    m_screens[name] = Screen{view, std::move(state)};
}

bool Navigator::hasScreen(const QString& name) const {
    return m_screens.count(name) > 0;
}

bool Navigator::openOnTop(const QString& name, const QVariantMap& arguments) {
    return open(name, arguments, false);
}

bool Navigator::replaceAll(const QString& name, const QVariantMap& arguments) {
    return open(name, arguments, true);
}

bool Navigator::open(const QString& name, const QVariantMap& arguments, bool replace) {
    const auto it = m_screens.find(name);
    if (it == m_screens.end()) {
        qWarning() << "Navigator: no screen named" << name;
        m_lastUnknown = name;
        emit unknownScreen(name);
        return false;
    }
    // Without a factory, or when it returns null, the screen opens with no state object.
    QObject* state = it->second.state ? it->second.state(arguments) : nullptr;
    if (state)
        state->setParent(this);
    std::vector<Entry> removed;
    if (replace)
        removed.swap(m_stack);
    m_stack.push_back(Entry{name, arguments, state});
    emit pushRequested(it->second.view, state, replace);
    // The old screens' views leave with the transition; their states go once it has started.
    for (Entry& entry : removed)
        if (entry.state)
            entry.state->deleteLater();
    emit currentChanged();
    return true;
}

bool Navigator::pop() {
    // The bottom screen cannot be popped, so a stack of one stays and gives false.
    if (m_stack.size() < 2)
        return false;
    // Deletion waits for the event loop, so the state still exists while the signals below are
    // emitted.
    if (QObject* state = m_stack.back().state)
        state->deleteLater();
    m_stack.pop_back();
    emit popRequested();
    emit currentChanged();
    return true;
}

bool Navigator::requestBack() {
    if (m_backGate && m_backGate())
        return true;
    QObject* state = currentState();
    // Found only if willPop() is a slot or invokable. The result then says that the call was made,
    // not what willPop() decided.
    if (state && state->metaObject()->indexOfMethod("willPop()") >= 0)
        return QMetaObject::invokeMethod(state, "willPop");
    return pop();
}

void Navigator::clear() {
    std::vector<Entry> removed;
    // The stack is emptied first, so a state's destructor that asks the navigator finds no entry
    // being deleted.
    removed.swap(m_stack);
    for (Entry& entry : removed)
        delete entry.state.data();
    emit currentChanged();
}

QString Navigator::current() const {
    return m_stack.empty() ? QString() : m_stack.back().name;
}

QStringList Navigator::stack() const {
    QStringList names;
    for (const Entry& entry : m_stack)
        names.append(entry.name);
    return names;
}

QObject* Navigator::currentState() const {
    return m_stack.empty() ? nullptr : m_stack.back().state.data();
}

bool Navigator::isCovered(const QObject* state) const {
    if (!state || m_stack.empty())
        return false;
    // Stops short of the top entry, which nothing covers; the empty stack was ruled out above, as
    // it + 1 would pass the end.
    for (auto it = m_stack.begin(); it + 1 != m_stack.end(); ++it)
        if (it->state == state)
            return true;
    return false;
}

QVariantMap Navigator::currentArguments() const {
    return m_stack.empty() ? QVariantMap() : m_stack.back().arguments;
}

// The gate holds references, so the overlay and the dialogs must live as long as it can be called.
// A state without a `backWhileBusy` property reads as false, and the request is swallowed while
// busy.
void guardBackRequest(Navigator& navigator, const BusyOverlay& busy, DialogService& dialogs) {
    navigator.setBackGate([&navigator, &busy, &dialogs] {
        if (busy.isVisible()) {
            // A screen whose overlay is only its own page loading can still be left.
            const QObject* state = navigator.currentState();
            return !(state && state->property("backWhileBusy").toBool());
        }
        return dialogs.back();
    });
}
