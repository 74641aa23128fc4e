#pragma once

#include <QObject>
#include <QString>

// The message dialog: one card at a time, slid up from the bottom over a barrier. The state lives
// here so that tests read and press what the user would see; QML only presents it.
class DialogService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool open READ isOpen NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QString buttonText READ buttonText NOTIFY changed)
    Q_PROPERTY(QString icon READ icon NOTIFY changed)
    Q_PROPERTY(bool barrierDismissible READ barrierDismissible NOTIFY changed)
    Q_PROPERTY(int slideMs READ slideMs NOTIFY changed)

public:
    explicit DialogService(QObject* parent = nullptr);

    // `icon` names a Material icon glyph ("error_outline").
    void showMessage(const QString& message, const QString& buttonText, const QString& icon,
                     bool barrierDismissible = true, int slideMs = 700);

    bool isOpen() const { return m_open; }
    QString message() const { return m_message; }
    QString buttonText() const { return m_buttonText; }
    QString icon() const { return m_icon; }
    bool barrierDismissible() const { return m_dismissible; }
    int slideMs() const { return m_slideMs; }

    Q_INVOKABLE void pressButton();
    Q_INVOKABLE void tapBarrier();

signals:
    void changed();
    void closed();

private:
    void close();

    bool m_open = false;
    QString m_message;
    QString m_buttonText;
    QString m_icon;
    bool m_dismissible = true;
    int m_slideMs = 700;
};
