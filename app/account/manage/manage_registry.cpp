#include <QQmlEngine>
#include <QUrl>

#include "account/manage/contact_state.h"
#include "account/manage/edit_account_state.h"
#include "account/manage/manage_screens.h"
#include "account/manage/menu_state.h"
#include "account/manage/package_state.h"
#include "account/manage/profile_state.h"
#include "account/manage/web_view_state.h"
#include "shell/ui/navigator.h"

namespace {

template <typename State>
void add(const ManageContext& context, const char* name, const char* typeName) {
    qmlRegisterUncreatableType<State>("Tovren", 1, 0, typeName, "made by the navigator");
    context.services.navigator.registerScreen(
        QString::fromLatin1(name),
        QUrl(QStringLiteral("qrc:/tovren/qml/%1.qml").arg(QString::fromLatin1(name))),
        [context] { return new State(context); });
}

}  // namespace

void registerManageScreens(const ManageContext& context) {
    add<EditAccountState>(context, "EditAccount", "EditAccountState");
    add<MenuState>(context, "Menu", "MenuState");
    add<ProfileState>(context, "Profile", "ProfileState");
    add<PackageState>(context, "Package", "PackageState");
    add<WebViewState>(context, "WebView", "WebViewState");
    add<ContactState>(context, "Contact", "ContactState");
}
