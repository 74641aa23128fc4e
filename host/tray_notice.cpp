/*
 * Picks the tray notice by language code from texts held as literals. Each known code returns its
 * text at once; whatever matches none of them, an empty name included, falls through to the
 * English text at the end.
 */
#include "tray_notice.h"

// Written for this program by its developers, in the interface's five languages.
QString trayNoticeText(const QString& language) {
    // Region and letter case drop out here: "zh_CN" and "ZH-TW" both become "zh". left() returns a
    // shorter name whole, which then matches no code.
    const QString code = language.left(2).toLower();
    if (code == QLatin1String("fa"))
        return QStringLiteral(
            "Tovren همچنان در ناحیهٔ اعلان‌ها در حال "
            "اجراست. برای باز کردن پنجره روی نماد آن "
            "کلیک کنید، یا برای خروج، «Exit» را از "
            "منوی آن انتخاب کنید.");
    if (code == QLatin1String("tr"))
        return QStringLiteral(
            "Tovren bildirim alanında çalışmaya devam ediyor. Pencereyi açmak için simgesine "
            "tıklayın; programdan çıkmak için menüsünden “Exit” seçeneğini seçin.");
    if (code == QLatin1String("ar"))
        return QStringLiteral(
            "لا يزال Tovren يعمل في منطقة الإشعارات. انقر على أيقونته لفتح النافذة، أو اختر "
            "«Exit» من قائمته للخروج.");
    if (code == QLatin1String("zh"))
        return QStringLiteral(
            "Tovren "
            "仍在通知区域中运行。点击其图标可重新打开窗口，或在其菜单中选择“Exit”退出程序。");
    return QStringLiteral(
        "Tovren is still running in the notification area. Click its icon to open the window, or "
        "choose \"Exit\" in its menu to quit.");
}
