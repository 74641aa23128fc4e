#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QVariantList>

#include "account/manage/manage_context.h"

// The packages on sale and the start of a payment on the service's own pages.
class PackageState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the navigator")
    // The screen it was opened from ("Home"), empty from the menu.
    Q_PROPERTY(QString pageKey READ pageKey CONSTANT)
    Q_PROPERTY(bool loaded READ loaded NOTIFY packagesChanged)
    Q_PROPERTY(QString selectedId READ selectedId NOTIFY selectionChanged)
    Q_PROPERTY(QString icn READ icn NOTIFY icnChanged)
    // Tiles: maps {id, name, description, price (formatted), punit (translation key or empty)}.
    Q_PROPERTY(QVariantList packages READ packages NOTIFY packagesChanged)

public:
    PackageState(ManageContext context, QString pageKey, QObject* parent = nullptr);

    QString pageKey() const { return m_pageKey; }
    bool loaded() const { return m_loaded; }
    QString selectedId() const { return m_selectedId; }
    QString icn() const { return m_icn; }
    QVariantList packages() const { return m_packages; }

    // A tile was tapped.
    Q_INVOKABLE void select(const QString& id);
    // "Continue".
    Q_INVOKABLE void continueButton();
    // The chevron.
    Q_INVOKABLE void close();
    // The back request.
    Q_INVOKABLE void willPop();

    // Reads the stored packages, refreshes the document when due, and reads them again.
    QCoro::Task<void> getConfigs();
    QCoro::Task<void> pay(QString selectedId);

signals:
    void packagesChanged();
    void selectionChanged();
    void icnChanged();

private:
    // False when the document has no package list.
    bool readPackages();
    void showAlert(const QString& message);

    ManageContext m_ctx;
    QString m_pageKey;
    bool m_loaded = false;
    QString m_selectedId = QStringLiteral("0");
    QString m_icn = QStringLiteral("N");
    QString m_pendingIcn = QStringLiteral("N");
    QVariantList m_packages;
};
