// What every screen does with the service's texts and with right-to-left languages: data is
// shown as plain text (markup in a server or account name is never interpreted), and a screen
// is mirrored in Persian and Arabic alike, or in neither where it is laid out left to right in
// every language.

#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <cmath>

#include "../home/home_doc.h"
#include "app_fixture.h"
#include "shell/client_identity.h"
#include "view_rig.h"

using Json = nlohmann::ordered_json;

namespace {

const char kMarkup[] = "<b>bold</b>";

// The home screen's document with the menu's and the store's fields, markup in every text the
// service writes that these screens show.
Json document() {
    Json doc = homeDocument();
    std::string version = ClientIdentity::versionText();
    version.erase(std::remove(version.begin(), version.end(), '.'), version.end());
    doc["SERVERS"][0]["name"] = std::string("Free ") + kMarkup;
    doc["USER"]["NAME"] = std::string("Ada ") + kMarkup;
    doc["USER"]["USERNAME"] = "ada";
    doc["USER"]["DID"] = 12345;
    doc["USER"]["E"] = "ada@example.com";
    doc["USER"]["EV"] = "TRUE";
    doc["USER"]["ICN"] = "I";
    doc["USER"]["TRAFFIC_USAGE"] = "0";
    doc["USER"]["TRAFFIC_LIMIT"] = "0";
    doc["MAIN_CONFIG"]["URL"] = "https://tovren.example/web/";
    doc["MAIN_CONFIG"]["VERSION"] = version;
    doc["MAIN_CONFIG"]["U_GOOGLE_PLAY"] = "";
    doc["MAIN_CONFIG"]["U_APPSTORE"] = "";
    doc["MAIN_CONFIG"]["FOOT_TEXT"] = std::string("Footer ") + kMarkup;
    doc["MAIN_CONFIG"]["SLIDER_STATUS"] = "ACTIVE";
    doc["MAIN_CONFIG"]["SLIDE1_TITLE"] = "VPN \u0628\u0631\u0627\u06CC \u0647\u0645\u0647";
    doc["MAIN_CONFIG"]["SLIDE1_TEXT"] = "Tovren \u0622\u0645\u0627\u062F\u0647";
    doc["PACKAGES"] = Json::array({{{"id", "1"},
                                    {"name", std::string("Month ") + kMarkup},
                                    {"description", std::string("30 days ") + kMarkup},
                                    {"price", 500},
                                    {"punit", "USD"}}});
    return doc;
}

void visit(QQuickItem* item, const std::function<void(QQuickItem*)>& f) {
    if (!item)
        return;
    f(item);
    for (QQuickItem* child : item->childItems())
        visit(child, f);
}

// Centre of an item in the window, x only.
double centreX(QQuickItem* item) {
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).x();
}

}  // namespace

class ScreenTextsTest : public QObject {
    Q_OBJECT

    AppFixture m_app{AppFixture::Options{.realDelays = true}};
    ViewRig m_rig{m_app};

    QQuickItem* screenItem() {
        QQuickItem* stack = m_rig.item(QStringLiteral("navigatorStack"));
        return stack ? stack->property("currentItem").value<QQuickItem*>() : nullptr;
    }
    bool openSettled(const QString& screen) {
        if (!m_rig.open(screen))
            return false;
        QTest::qWait(600);
        return true;
    }

private slots:
    void initTestCase() {
        storeDocument(*m_app.store, document());
        QVERIFY2(m_rig.load(), qPrintable(m_rig.error()));
    }

    // Every visible text item that shows the markup shows it as it stands.
    void dataIsPlainText_data() {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<int>("least");  // text items expected to carry the markup
        QTest::newRow("home") << "Home" << 1;
        QTest::newRow("server list") << "Server" << 1;
        QTest::newRow("menu") << "Menu" << 2;
        QTest::newRow("profile") << "Profile" << 1;
        QTest::newRow("store") << "Package" << 2;
    }
    void dataIsPlainText() {
        QFETCH(QString, screen);
        QFETCH(int, least);
        m_app.store->setString(pref::kCustomSelectedServer, "1");
        QVERIFY(openSettled(screen));
        if (screen == "Server") {
            // The picked server's group opens by itself.
            QTRY_VERIFY(m_rig.item("server_1"));
        }
        int carrying = 0;
        QStringList interpreted;
        visit(screenItem(), [&](QQuickItem* item) {
            if (!item->inherits("QQuickText") || !item->isVisible())
                return;
            const QString text = item->property("text").toString();
            if (!text.contains(QLatin1String(kMarkup)))
                return;
            ++carrying;
            if (item->property("textFormat").toInt() != 0 /* Text.PlainText */)
                interpreted << item->objectName() + ": " + text;
        });
        QVERIFY2(carrying >= least, qPrintable(QString::number(carrying)));
        QVERIFY2(interpreted.isEmpty(), qPrintable(interpreted.join('\n')));
    }

    // A slide text that starts with a Latin word runs right to left as a whole in
    // Persian (mirroring alone left its paragraph left to right); Arabic slides stay left to right.
    void persianSlidesRunRightToLeft_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("rightToLeft");
        QTest::newRow("en") << "en" << false;
        QTest::newRow("fa") << "fa" << true;
        QTest::newRow("ar") << "ar" << false;
    }
    void persianSlidesRunRightToLeft() {
        QFETCH(QString, language);
        QFETCH(bool, rightToLeft);
        m_app.language.setLocale(language);
        QVERIFY(openSettled("MSlider"));
        m_app.language.setLocale("en");
        for (const char* name : {"slideTitle0", "slideText0"}) {
            QQuickItem* text = m_rig.onScreen(name);
            QVERIFY(text);
            const QString shown = text->property("text").toString();
            QVERIFY2(shown.contains("VPN") || shown.contains("Tovren"), qPrintable(shown));
            // A paragraph's direction is that of its first strong letter.
            QCOMPARE(shown.isRightToLeft(), rightToLeft);
        }
    }

    // The named items of each screen in English, Persian and Arabic: every item whose box does
    // not depend on its text stands at the same place in Persian and Arabic, with the same text
    // alignment; a screen laid out left to right in every language is not mirrored, a mirrored
    // one is mirrored as a whole.
    void persianAndArabicShareOneLayout_data() {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("rule");  // "ltr", "mirrored" or "mixed" (title row only)
        QTest::newRow("home") << "Home"
                              << "mirrored";
        QTest::newRow("server list") << "Server"
                                     << "mirrored";
        QTest::newRow("menu") << "Menu"
                              << "ltr";
        QTest::newRow("profile") << "Profile"
                                 << "mixed";
        QTest::newRow("store") << "Package"
                               << "mixed";
        QTest::newRow("sign-in") << "Signin"
                                 << "ltr";
        QTest::newRow("sign-in choice") << "SelectLogin"
                                        << "ltr";
        QTest::newRow("log") << "Logs"
                             << "ltr";
    }
    void persianAndArabicShareOneLayout() {
        QFETCH(QString, screen);
        QFETCH(QString, rule);
        struct Probe {
            double x, width;
            int align;  // -1 for items that are not text
        };
        std::map<QString, std::map<QString, Probe>> seen;  // language -> item -> probe
        for (const char* language : {"en", "fa", "ar"}) {
            m_app.language.setLocale(language);
            QVERIFY(openSettled(screen));
            std::map<QString, int> repeats;
            visit(screenItem(), [&](QQuickItem* item) {
                if (item->objectName().isEmpty() || !item->isVisible())
                    return;
                const QString key =
                    item->objectName() + "#" + QString::number(repeats[item->objectName()]++);
                const int align = item->inherits("QQuickText")
                                      ? item->property("effectiveHorizontalAlignment").toInt()
                                      : -1;
                seen[language][key] = Probe{centreX(item), item->width(), align};
            });
        }
        m_app.language.setLocale("en");
        const double width = m_rig.view().width();
        int compared = 0;
        int mirroredItems = 0;
        QStringList faults;
        for (const auto& [key, en] : seen["en"]) {
            if (!seen["fa"].count(key) || !seen["ar"].count(key))
                continue;
            const Probe fa = seen["fa"][key];
            const Probe ar = seen["ar"][key];
            if (std::abs(fa.width - en.width) > 0.5 || std::abs(ar.width - en.width) > 0.5)
                continue;  // its box follows its text
            ++compared;
            const auto where = [&](const Probe& p) { return QString::number(std::round(p.x)); };
            if (std::abs(fa.x - ar.x) > 2 || fa.align != ar.align)
                faults << QStringLiteral("%1: fa at %2 (align %3), ar at %4 (align %5)")
                              .arg(key, where(fa))
                              .arg(fa.align)
                              .arg(where(ar))
                              .arg(ar.align);
            const bool moved = std::abs(fa.x - en.x) > 2;
            const bool mirrored = std::abs(fa.x - (width - en.x)) <= 2;
            if (moved && mirrored)
                ++mirroredItems;
            if (rule == "ltr" && moved)
                faults << QStringLiteral("%1: en at %2, fa at %3").arg(key, where(en), where(fa));
            if (rule == "mirrored" && moved && !mirrored)
                faults << QStringLiteral("%1: en at %2, fa at %3 (not mirrored)")
                              .arg(key, where(en), where(fa));
        }
        QVERIFY2(compared >= 3, qPrintable(QString::number(compared)));
        if (rule != "ltr")
            QVERIFY2(mirroredItems > 0, "nothing was mirrored");
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    }
};

QTEST_MAIN(ScreenTextsTest)
#include "screen_texts_test.moc"
