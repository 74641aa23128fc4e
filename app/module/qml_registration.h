#pragma once

#include <QObject>
#include <QString>

struct ConnectionServices;

// Brightness of the platform's appearance; the colours of the theme stay the same either way.
class DarkMode : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isDarkMode READ isDarkMode CONSTANT)

public:
    using QObject::QObject;
    bool isDarkMode() const;
};

// Where the screens find their images.
class Assets : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString path READ path CONSTANT)

public:
    Assets(QString path, QObject* parent) : QObject(parent), m_path(std::move(path)) {}
    QString path() const { return m_path; }

private:
    QString m_path;
};

// Makes the services and the screens known to QML (module "Tovren") and to the navigator;
// `assetsDir` is the folder holding images/ and fonts/. Helper objects are children of `owner`.
void registerApp(const ConnectionServices& services, const QString& assetsDir, QObject* owner);

// The families the screens name, mapped onto the families inside the bundled files.
void registerFonts(const QString& fontsDir);
