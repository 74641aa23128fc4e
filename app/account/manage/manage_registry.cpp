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
#include "shell/ui/screens.h"

namespace {

// Registers screen `name` (view `name`.qml) whose state `make(context, arguments)` builds.
template <typename State, typename Make>
void add(const ManageContext& context, const QString& name, const char* typeName, Make make) {
    qmlRegisterUncreatableType<State>("Tovren", 1, 0, typeName, "made by the navigator");
    context.services.navigator.registerScreen(
        name, QUrl(QStringLiteral("qrc:/tovren/qml/%1.qml").arg(name)),
        [context, make](const QVariantMap& arguments) { return make(context, arguments); });
}

template <typename State>
State* plain(const ManageContext& context, const QVariantMap&) {
    return new State(context);
}

template <typename State>
State* withPageKey(const ManageContext& context, const QVariantMap& arguments) {
    return new State(context, arguments.value(screenarg::PageKey).toString());
}

}  // namespace

void registerManageScreens(const ManageContext& context) {
    add<EditAccountState>(context, screen::EditAccount, "EditAccountState",
                          plain<EditAccountState>);
    add<MenuState>(context, screen::Menu, "MenuState", plain<MenuState>);
    add<ProfileState>(context, screen::Profile, "ProfileState", withPageKey<ProfileState>);
    add<PackageState>(context, screen::Package, "PackageState", withPageKey<PackageState>);
    add<WebViewState>(
        context, screen::WebView, "WebViewState",
        [](const ManageContext& c, const QVariantMap& page) { return new WebViewState(c, page); });
    add<ContactState>(context, screen::Contact, "ContactState", plain<ContactState>);
}
