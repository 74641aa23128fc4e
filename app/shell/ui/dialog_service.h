#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <deque>
#include <functional>

// How the message card is presented.
struct DialogOptions {
    bool barrierDismissible = true;
    int slideMs = 700;
    // While shown, the back request does nothing (instead of closing the dialog).
    bool blocksBack = false;
};

// The two dialogs of the interface, one at a time: the message card (`CustomDialog`) and the
// chooser (`CustomAlertDialog`). The state lives here so that tests read and press what the user
// would see; QML only presents it.
//
// A new dialog replaces the one shown, except a blocking card (one whose barrier does not dismiss
// it: no network, another VPN, an account that must act): that stays until its own button, and
// dialogs asked for meanwhile wait behind it and come, in order, once it is gone.
class DialogService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool open READ isOpen NOTIFY changed)
    Q_PROPERTY(QString kind READ kind NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QString buttonText READ buttonText NOTIFY changed)
    Q_PROPERTY(QString icon READ icon NOTIFY changed)
    Q_PROPERTY(bool barrierDismissible READ barrierDismissible NOTIFY changed)
    Q_PROPERTY(bool blocksBack READ blocksBack NOTIFY changed)
    Q_PROPERTY(int slideMs READ slideMs NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QVariantList items READ items NOTIFY changed)

public:
    // The button's action; when none is given the button closes the dialog.
    using Action = std::function<void()>;
    // A chooser row was tapped: its value and its name.
    using Chosen = std::function<void(const QString& value, const QString& name)>;

    using MessageOptions = DialogOptions;

    explicit DialogService(QObject* parent = nullptr);

    // `icon` names a Material icon glyph ("error_outline", "wifi", "vpn_key_off").
    void showMessage(const QString& message, const QString& buttonText, const QString& icon,
                     Action action = {}, MessageOptions options = {});
    // Backwards-compatible form: a button that closes the dialog.
    void showMessage(const QString& message, const QString& buttonText, const QString& icon,
                     bool barrierDismissible, int slideMs = 700);
    // `items`: maps {value, name, font}; rows are shown in order.
    void showChooser(const QString& title, const QVariantList& items, Chosen chosen);

    bool isOpen() const { return !m_shown.kind.isEmpty(); }
    QString kind() const { return m_shown.kind; }  // "", "message" or "chooser"
    QString message() const { return m_shown.message; }
    QString buttonText() const { return m_shown.buttonText; }
    QString icon() const { return m_shown.icon; }
    bool barrierDismissible() const { return m_shown.options.barrierDismissible; }
    bool blocksBack() const { return isOpen() && m_shown.options.blocksBack; }
    int slideMs() const { return m_shown.options.slideMs; }
    QString title() const { return m_shown.title; }
    QVariantList items() const { return m_shown.items; }
    // Dialogs waiting behind a blocking card.
    int waiting() const { return int(m_waiting.size()); }

    Q_INVOKABLE void pressButton();
    Q_INVOKABLE void tapBarrier();
    // A chooser row; out-of-range rows are ignored.
    Q_INVOKABLE void choose(int row);
    // The back request while a dialog is shown: closes it unless it blocks back. True when the
    // request was taken by the dialog.
    Q_INVOKABLE bool back();
    // Closes the dialog shown (its owner may close even a blocking card); the next waiting one
    // comes.
    Q_INVOKABLE void close();

signals:
    void changed();
    void closed();

private:
    struct Dialog {
        QString kind;
        QString message;
        QString buttonText;
        QString icon;
        MessageOptions options;
        Action action;
        QString title;
        QVariantList items;
        Chosen chosen;
    };

    void show(Dialog dialog);
    // Takes the shown dialog down without bringing the next one.
    void takeDown();
    void showNextWaiting();

    Dialog m_shown;
    std::deque<Dialog> m_waiting;
};
