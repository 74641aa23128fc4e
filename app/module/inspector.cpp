/*
 * Answers JSON commands that inspect and drive the running interface. Requests arrive as lines on
 * a local socket, or by a direct call, and handle() turns each into one object with "ok" and, on
 * failure, "error". Clicks and typed text are delivered as synchronous Qt events, so they have
 * been handled before the answer is built. The constructor's signal connections collect the times
 * that the timing command returns, so nothing earlier than the inspector is recorded.
 */
#include "module/inspector.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <functional>

#include "shell/preference_store.h"
#include "shell/ui/app_services.h"
#include "shell/ui/dialog_service.h"
#include "shell/ui/navigator.h"

namespace {

QJsonObject failure(const QString& error) {
    return QJsonObject{{"ok", false}, {"error", error}};
}

QJsonObject success(QJsonObject fields = {}) {
    fields.insert("ok", true);
    return fields;
}

// Depth-first over the visual tree, which also holds the items views and repeaters make.
QQuickItem* search(QQuickItem* from, const QString& name, bool visibleOnly) {
    // Skipping a hidden item's whole subtree loses nothing, because isVisible() is also false for
    // the children of a hidden item.
    if (!from || (visibleOnly && !from->isVisible()))
        return nullptr;
    if (from->objectName() == name)
        return from;
    // When a name occurs more than once, the first match in child order wins.
    for (QQuickItem* child : from->childItems())
        if (QQuickItem* found = search(child, name, visibleOnly))
            return found;
    return nullptr;
}

// Preference keys that hold secrets are never read out.
bool isSecretKey(const QString& key) {
    // TOKEN has to match as a whole, in any letter case; the other words match anywhere in the
    // key, so "userPassword" is refused.
    return key.compare(QLatin1String("TOKEN"), Qt::CaseInsensitive) == 0 ||
           key.contains(QLatin1String("secret"), Qt::CaseInsensitive) ||
           key.contains(QLatin1String("password"), Qt::CaseInsensitive);
}

void sendMouse(QQuickWindow* window, QEvent::Type type, QPointF at) {
    // Qt expects the buttons held after the event, so a release of the only pressed button carries
    // none.
    const Qt::MouseButtons buttons =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, window->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &event);
}

}  // namespace

QQuickItem* findItemNamed(QQuickItem* root, const QString& name) {
    // Two full passes, so that a visible item late in the tree beats a hidden one met earlier. The
    // second pass can return a hidden item, so callers that need a visible one have to check.
    if (QQuickItem* item = search(root, name, true))
        return item;
    return search(root, name, false);
}

void scrollIntoView(QQuickItem* item) {
    for (QQuickItem* p = item->parentItem(); p; p = p->parentItem()) {
        // A flickable is recognised by its properties, not by its type, so list and grid views
        // count too. Only vertical scrolling is handled, and only in the nearest such ancestor.
        const QVariant contentY = p->property("contentY");
        const QVariant contentHeight = p->property("contentHeight");
        if (!contentY.isValid() || !contentHeight.isValid())
            continue;
        const QPointF centre = item->mapToItem(p, QPointF(item->width() / 2, item->height() / 2));
        if (centre.y() >= 0 && centre.y() <= p->height())
            return;
        // Puts the item's centre in the middle of the view, as far as the content allows. With a
        // height of 400, contentY 100, a centre at 500 and a contentHeight of 700, the target is
        // 400 and the limit 300, so contentY becomes 300 and the centre ends at 300, inside the
        // view.
        const qreal target = contentY.toReal() + centre.y() - p->height() / 2;
        // Content shorter than the view would give a negative limit, which is not a valid upper
        // bound for qBound.
        const qreal limit = qMax<qreal>(0, contentHeight.toReal() - p->height());
        p->setProperty("contentY", qBound<qreal>(0, target, limit));
        return;
    }
}

// The services are copied, but the members that are references still point at the caller's
// objects, which have to outlive the inspector. The window is held weakly and may go first.
Inspector::Inspector(const AppServices& services, QQuickWindow& window, QObject* parent)
    : QObject(parent), m_services(services), m_window(&window) {
    // With Qt's threaded render loop this signal comes from the render thread. Naming this as the
    // context queues the lambda to the inspector's own thread, so m_firstFrameAt needs no lock.
    connect(&window, &QQuickWindow::frameSwapped, this, [this] {
        if (m_firstFrameAt == 0)
            m_firstFrameAt = QDateTime::currentMSecsSinceEpoch();
    });
    connect(&m_services.navigator, &Navigator::currentChanged, this, [this] {
        const QString screen = m_services.navigator.current();
        // Later visits keep the first time. A screen that was already current at construction is
        // recorded only when the signal next reports it.
        if (!screen.isEmpty() && !m_screenFirstAt.contains(screen))
            m_screenFirstAt.insert(screen, double(QDateTime::currentMSecsSinceEpoch()));
    });
}

Inspector::~Inspector() = default;

bool Inspector::listen(const QString& path) {
    // A socket file left behind by a run that crashed would make listen() fail because the address
    // is in use.
    QLocalServer::removeServer(path);
    m_server = new QLocalServer(this);
    // Socket options take effect only when set before listen().
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(path)) {
        qWarning() << "inspector: cannot listen at" << path << m_server->errorString();
        return false;
    }
    // Qt applies the access option after binding; make sure of the mode either way.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    connect(m_server, &QLocalServer::newConnection, this, &Inspector::onConnection);
    return true;
}

void Inspector::onConnection() {
    // One signal can stand for several waiting connections, so the queue is drained.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadable(socket); });
        // The socket is deleted later because it is still emitting this signal.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void Inspector::onReadable(QLocalSocket* socket) {
    // A line counts only once its newline has arrived: a partial one stays buffered until the next
    // readyRead, and several in one delivery are answered in order. Blank lines get no answer.
    while (socket->canReadLine()) {
        const QByteArray line = socket->readLine().trimmed();
        if (line.isEmpty())
            continue;
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        // Malformed JSON gives a null document, so it gets the same answer as an array does.
        const QJsonObject answer =
            doc.isObject() ? handle(doc.object()) : failure(QStringLiteral("not a JSON object"));
        // Compact output contains no raw newline, so the one added here marks the end of the
        // answer.
        socket->write(QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n');
        socket->flush();
    }
}

QQuickItem* Inspector::findItem(const QString& name) const {
    return m_window ? findItemNamed(m_window->contentItem(), name) : nullptr;
}

// A missing field, or one of the wrong type, reads as an empty text; a request without a usable
// cmd therefore falls through to the last answer.
QJsonObject Inspector::handle(const QJsonObject& request) {
    const QString cmd = request.value("cmd").toString();
    const QString name = request.value("name").toString();
    DialogService& dialogs = m_services.dialogs;
    Navigator& navigator = m_services.navigator;

    if (cmd == QLatin1String("stack")) {
        return success({{"stack", QJsonArray::fromStringList(navigator.stack())},
                        {"current", navigator.current()},
                        {"unknown", navigator.lastUnknown()}});
    }
    if (cmd == QLatin1String("find")) {
        QQuickItem* item = findItem(name);
        // An absent item is a normal answer here, so a script can poll for it; get, click and type
        // report it as a failure.
        if (!item)
            return success({{"found", false}});
        const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        return success({{"found", true},
                        {"visible", item->isVisible()},
                        {"enabled", item->isEnabled()},
                        {"x", box.x()},
                        {"y", box.y()},
                        {"width", box.width()},
                        {"height", box.height()}});
    }
    if (cmd == QLatin1String("get")) {
        QQuickItem* item = findItem(name);
        if (!item)
            return failure(QStringLiteral("no item named ") + name);
        // A property the item does not have gives an invalid variant, which is sent as null.
        const QVariant value = item->property(request.value("property").toString().toUtf8());
        return success({{"value", QJsonValue::fromVariant(value)}});
    }
    if (cmd == QLatin1String("click")) {
        QQuickItem* item = findItem(name);
        if (!item || !item->isVisible())
            return failure(QStringLiteral("no visible item named ") + name);
        scrollIntoView(item);
        // Mapped only after scrolling, since the scroll moves the item within the scene.
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        // The window delivers the press, so an item lying over the centre can take it. The answer
        // says that the events were sent, not what they did.
        sendMouse(m_window, QEvent::MouseButtonPress, centre);
        sendMouse(m_window, QEvent::MouseButtonRelease, centre);
        return success();
    }
    if (cmd == QLatin1String("type")) {
        QQuickItem* item = findItem(name);
        if (!item || !item->isVisible())
            return failure(QStringLiteral("no visible item named ") + name);
        item->forceActiveFocus();
        // Committed like text from an input method, so the field's own filters apply to it.
        QInputMethodEvent event;
        // A commit inserts at the cursor or replaces the selection; text already in the field
        // otherwise stays.
        event.setCommitString(request.value("text").toString());
        QCoreApplication::sendEvent(item, &event);
        // Read back after the event, so the answer shows what the field kept.
        return success({{"text", item->property("text").toString()}});
    }
    if (cmd == QLatin1String("back")) {
        const bool taken = navigator.requestBack();
        return success({{"taken", taken}});
    }
    if (cmd == QLatin1String("dialog")) {
        // These fields are filled in whether or not a dialog is shown, so "open" has to be read
        // first.
        return success({{"open", dialogs.isOpen()},
                        {"kind", dialogs.kind()},
                        {"message", dialogs.message()},
                        {"button", dialogs.buttonText()},
                        {"icon", dialogs.icon()},
                        {"title", dialogs.title()},
                        {"items", QJsonArray::fromVariantList(dialogs.items())}});
    }
    if (cmd == QLatin1String("press")) {
        if (!dialogs.isOpen())
            return failure(QStringLiteral("no dialog is shown"));
        // A row that is not a whole number reaches choose() as -1.
        if (request.contains("row"))
            dialogs.choose(request.value("row").toInt(-1));
        else
            dialogs.pressButton();
        return success();
    }
    if (cmd == QLatin1String("screenshot")) {
        const QString path = request.value("path").toString();
        if (path.isEmpty() || !m_window)
            return failure(QStringLiteral("screenshot needs a path"));
        // The image format follows from the path's suffix; an unknown suffix fails just as an
        // unwritable path does.
        if (!m_window->grabWindow().save(path))
            return failure(QStringLiteral("cannot write ") + path);
        return success({{"path", path}});
    }
    if (cmd == QLatin1String("window")) {
        // As the close button and the tray would: hide, or show again.
        if (!m_window)
            return failure(QStringLiteral("no window"));
        // A request without "visible" shows the window.
        if (request.value("visible").toBool(true)) {
            m_window->show();
            m_window->raise();
        } else {
            m_window->hide();
        }
        return success({{"visible", m_window->isVisible()}});
    }
    if (cmd == QLatin1String("timing")) {
        // 0 means that no frame has been shown yet. Epoch milliseconds are far below 2^53, so a
        // double holds them exactly.
        return success({{"firstFrameAt", double(m_firstFrameAt)},
                        {"screenFirstAt", m_screenFirstAt},
                        {"pid", double(QCoreApplication::applicationPid())}});
    }
    if (cmd == QLatin1String("pref")) {
        const QString key = request.value("key").toString();
        // Checked before the store is asked, so the answer does not even tell whether such a key
        // exists.
        if (isSecretKey(key))
            return failure(QStringLiteral("secret values are not readable"));
        const std::string k = key.toStdString();
        if (!m_services.store.contains(k))
            return success({{"present", false}});
        QJsonObject out{{"present", true}};
        // The first getter that returns a value decides the JSON type; if none does, the answer
        // has "present" but no "value".
        if (auto text = m_services.store.getString(k))
            out.insert("value", QString::fromStdString(*text));
        else if (auto number = m_services.store.getInt(k))
            out.insert("value", double(*number));
        else if (auto flag = m_services.store.getBool(k))
            out.insert("value", *flag);
        return success(out);
    }
    return failure(QStringLiteral("unknown cmd ") + cmd);
}
