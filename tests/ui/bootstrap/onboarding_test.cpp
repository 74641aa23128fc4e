// The onboarding slides, the sign-in choice and the language chooser, through their states.

#include <QtTest>

#include "app_fixture.h"
#include "bootstrap/bootstrap_screens.h"
#include "bootstrap/onboarding_state.h"
#include "bootstrap/select_lang_state.h"
#include "shell/config_document.h"

namespace {

// Drives the bootstrap screens' state objects through the fixture's navigator and checks the
// screen stack, the stored preferences and the number of host calls that result. A test builds its
// own fixture, stores whatever document, token or language the case needs, opens a screen and
// calls the state's methods the way a view would. Home, Signin and Signup are registered with bare
// QObject states, so navigation can end there without their real screens. Host answers must be set
// before the action that asks for them. Results that arrive later are polled, and cases that
// expect no change wait a moment first.
struct Onboarding : AppFixture {
    explicit Onboarding(QString locale = QStringLiteral("en_US"))
        : AppFixture(Options{.locale = std::move(locale)}) {
        registerBootstrapScreens(services());
        for (const char* name : {"Home", "Signin", "Signup"})
            navigator.registerScreen(QString::fromLatin1(name), QUrl("qrc:/stand-in.qml"),
                                     [](const QVariantMap&) {
                                         auto* state = new QObject;
                                         state->setObjectName(QStringLiteral("stand-in"));
                                         return state;
                                     });
    }
    template <typename State>
    State* open(const char* name) {
        // Replacing the whole stack makes the opened screen the root, which the back and stack
        // checks rely on. The cast gives null when the screen's state is not a State.
        navigator.replaceAll(QString::fromLatin1(name));
        return qobject_cast<State*>(navigator.currentState());
    }
    // Takes JSON text, not a plain value, and nests it under MAIN_CONFIG: "{}" is stored as
    // {"MAIN_CONFIG":{}}.
    void document(const std::string& mainConfig) {
        configdoc::write(*store, "{\"MAIN_CONFIG\":" + mainConfig + "}");
    }
    // Makes the host refuse one bridge method.
    void refuse(const std::string& method) {
        // The refusal is a successful reply carrying false, not a bridge error, and the tests
        // still expect the call to be counted by the host.
        host.answers[method] = [](const viewhost::MethodCall&, viewhost::MethodResult& r) {
            r.success(false);
        };
    }
};

// Titles and texts differ for every slide, so a swapped index or a title read in place of a text
// shows up in the comparison.
const char* kSlides =
    "{\"SLIDER_STATUS\":\"ACTIVE\",\"SLIDE1_TITLE\":\"One\",\"SLIDE2_TITLE\":\"Two\","
    "\"SLIDE3_TITLE\":\"Three\",\"SLIDE1_TEXT\":\"first\",\"SLIDE2_TEXT\":\"second\","
    "\"SLIDE3_TEXT\":\"third\"}";

}  // namespace

class OnboardingTest : public QObject {
    Q_OBJECT

private slots:
    void slidesReadTheirTextsFromTheDocument() {
        Onboarding f;
        f.document(kSlides);
        auto* slider = f.open<MSliderState>("MSlider");
        QVERIFY(slider);
        QCOMPARE(slider->titles(), QStringList({"One", "Two", "Three"}));
        QCOMPARE(slider->texts(), QStringList({"first", "second", "third"}));
        QCOMPARE(slider->direction(), QStringLiteral("ltr"));
    }

    void missingSlideTextsShowEmpty() {
        Onboarding f;
        // The second title is the number 7 and the third is absent. Both must come out as empty
        // strings, so a wrong type is not turned into "7", and the lists still have three entries.
        f.document("{\"SLIDE1_TITLE\":\"One\",\"SLIDE2_TITLE\":7}");
        auto* slider = f.open<MSliderState>("MSlider");
        QCOMPARE(slider->titles(), QStringList({"One", "", ""}));
        QCOMPARE(slider->texts(), QStringList({"", "", ""}));
    }

    // Only Persian runs right to left; Arabic keeps left to right.
    void slideDirectionFollowsTheLanguage_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("direction");
        QTest::newRow("fa") << "fa"
                            << "rtl";
        QTest::newRow("ar") << "ar"
                            << "ltr";
        QTest::newRow("zh") << "zh"
                            << "ltr";
    }
    void slideDirectionFollowsTheLanguage() {
        QFETCH(QString, language);
        QFETCH(QString, direction);
        Onboarding f;
        f.document(kSlides);
        // The language is set before the screen is opened, so the state has it from the start.
        f.language.setLocale(language);
        QCOMPARE(f.open<MSliderState>("MSlider")->direction(), direction);
    }

    void reachingTheThirdSlideLeaves_data() {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("next");
        // An empty token column means that no token gets stored, rather than an empty one being
        // stored.
        QTest::newRow("signed out") << ""
                                    << "SelectLogin";
        QTest::newRow("signed in") << "tok"
                                   << "Home";
    }
    void reachingTheThirdSlideLeaves() {
        QFETCH(QString, token);
        QFETCH(QString, next);
        Onboarding f;
        f.document(kSlides);
        if (!token.isEmpty())
            f.store->setProtected(pref::kToken, token.toStdString());
        auto* slider = f.open<MSliderState>("MSlider");
        // Tab indexes count from zero, so 0 and 1 are the first two slides and 2 is the last. The
        // first two must neither ask for the permission nor mark the slides as seen.
        slider->onTabChangeCompleted(0);
        slider->onTabChangeCompleted(1);
        // An absent effect cannot be polled for, so queued work gets 20 ms to run before the
        // checks.
        QTest::qWait(20);
        QCOMPARE(f.host.count("CheckPermission"), 0);
        QVERIFY(!f.store->contains(pref::kSliderShowedAgo));
        slider->onTabChangeCompleted(2);
        // The navigation comes after the host's answer and has to be polled. The mark and the call
        // count are compared straight away afterwards, so both must be in place by the time the
        // screen changes.
        QTRY_COMPARE(f.navigator.current(), next);
        QCOMPARE(f.store->getString(pref::kSliderShowedAgo).value_or(""), std::string("YES"));
        QCOMPARE(f.host.count("CheckPermission"), 1);
    }

    // Without the permission the slides stay, though they count as seen.
    void refusedPermissionKeepsTheSlides() {
        Onboarding f;
        f.document(kSlides);
        f.refuse("CheckPermission");
        auto* slider = f.open<MSliderState>("MSlider");
        slider->onTabChangeCompleted(2);
        // Waiting for the call first, and then a little longer, lets the refusal reach the slider.
        // Without it the check for staying could pass before the answer was handled.
        QTRY_COMPARE(f.host.count("CheckPermission"), 1);
        QTest::qWait(20);
        QCOMPARE(f.navigator.current(), QStringLiteral("MSlider"));
        QCOMPARE(f.store->getString(pref::kSliderShowedAgo).value_or(""), std::string("YES"));
    }

    void doneAlwaysLeadsToTheSignInChoice() {
        Onboarding f;
        f.document(kSlides);
        // The stored token is what gives this case its point: reaching the third slide with one
        // leads to Home, while Done must go to SelectLogin regardless.
        f.store->setProtected(pref::kToken, "tok");
        f.open<MSliderState>("MSlider")->onDonePress();
        QTRY_COMPARE(f.navigator.current(), QStringLiteral("SelectLogin"));
        // Done asks through AddPermission, whereas the third slide asks through CheckPermission,
        // so a refusal has to name the right method.
        QCOMPARE(f.host.count("AddPermission"), 1);
        QCOMPARE(f.store->getString(pref::kSliderShowedAgo).value_or(""), std::string("YES"));
    }

    void doneWithoutPermissionStays() {
        Onboarding f;
        f.document(kSlides);
        f.refuse("AddPermission");
        f.open<MSliderState>("MSlider")->onDonePress();
        QTRY_COMPARE(f.host.count("AddPermission"), 1);
        QTest::qWait(20);
        QCOMPARE(f.navigator.current(), QStringLiteral("MSlider"));
        // Here a refusal leaves no seen mark. This differs from the third slide, which stores the
        // mark even when the permission is refused.
        QVERIFY(!f.store->contains(pref::kSliderShowedAgo));
    }

    void signUpStartsWithTheDocumentsCountry_data() {
        QTest::addColumn<QString>("mainConfig");
        QTest::addColumn<QString>("country");
        // An empty country code and a missing one are separate rows because both must fall back to
        // US.
        QTest::newRow("empty") << "{\"COUNTRY_CODE\":\"\"}"
                               << "US";
        QTest::newRow("missing") << "{}"
                                 << "US";
        QTest::newRow("DE") << "{\"COUNTRY_CODE\":\"DE\"}"
                            << "DE";
    }
    void signUpStartsWithTheDocumentsCountry() {
        QFETCH(QString, mainConfig);
        QFETCH(QString, country);
        Onboarding f;
        f.document(mainConfig.toStdString());
        f.open<SelectLoginState>("SelectLogin")->signupButton();
        // Signup is pushed on top of the choice and not put in its place, so going back returns
        // there. The comparison does not poll, so the push must happen within signupButton().
        QCOMPARE(f.navigator.stack(), QStringList({"SelectLogin", "Signup"}));
        QCOMPARE(f.navigator.currentArguments().value("countryCode").toString(), country);
    }

    void signInOpensOnTopAndBackTwiceExits() {
        Onboarding f;
        auto* choice = f.open<SelectLoginState>("SelectLogin");
        choice->signinButton();
        QCOMPARE(f.navigator.stack(), QStringList({"SelectLogin", "Signin"}));
        f.navigator.pop();
        // The first back request on the root screen is handled without leaving. A second one 500
        // later on the fixture's clock is still close enough to exit.
        QVERIFY(f.navigator.requestBack());
        f.now += 500;
        QVERIFY(f.navigator.requestBack());
        // The fallback of -1 keeps an unset exit code from passing as the expected 0.
        QCOMPARE(f.exitCode.value_or(-1), 0);
        QCOMPARE(f.navigator.current(), QStringLiteral("SelectLogin"));
    }

    void slidesExitOnTwoBackRequests() {
        Onboarding f;
        f.open<MSliderState>("MSlider");
        QVERIFY(f.navigator.requestBack());
        // A gap of 1500 is too long, so the second request counts as a new first one and no exit
        // code is set. The third follows with the clock unmoved and exits.
        f.now += 1500;
        QVERIFY(f.navigator.requestBack());
        QVERIFY(!f.exitCode);
        QVERIFY(f.navigator.requestBack());
        QCOMPARE(f.exitCode.value_or(-1), 0);
    }

    // The chooser lists the five languages in their own names; a pick closes it and changes
    // nothing else until "Continue".
    void languageChooserPicksALanguage() {
        Onboarding f;
        auto* lang = f.open<SelectLangState>("SelectLang");
        lang->openChooser();
        QCOMPARE(f.dialogs.kind(), QStringLiteral("chooser"));
        QCOMPARE(f.dialogs.title(), f.localization.translate("SelectLanguage"));
        QStringList values, names;
        for (const QVariant& item : f.dialogs.items()) {
            values << item.toMap().value("value").toString();
            names << item.toMap().value("name").toString();
        }
        // The order matters as well as the content, because choose() takes a position in this
        // list: 3 is "ar", and position 2 is the Turkish entry checked next.
        QCOMPARE(values, QStringList({"en", "fa", "tr", "ar", "zh"}));
        QCOMPARE(names.at(2), QString::fromUtf8("T\u00fcrk\u00e7e"));
        f.dialogs.choose(3);
        QVERIFY(!f.dialogs.isOpen());
        QCOMPARE(lang->lang(), QStringLiteral("ar"));
        QCOMPARE(lang->pickedName(), QString::fromUtf8("\u0639\u0631\u0628\u064a\u0629"));
        // The pick lives in the screen's state for now. The application's language is still the
        // "en" that comes from the fixture's en_US locale, and no preference has been written.
        QCOMPARE(f.language.locale(), QStringLiteral("en"));
        QVERIFY(!f.store->contains(pref::kSelectedLang));
    }

    // Continue in another language goes on even when the document cannot be fetched, with the
    // overlay gone and the stored document unchanged.
    void continueGoesOnWhenTheFetchFails() {
        Onboarding f;
        f.document("{\"SLIDER_STATUS\":\"INACTIVE\"}");
        // The stored string is captured as it stands after the write, so the last check compares
        // the same stored form and not the JSON passed in.
        const std::string before = f.store->getString(pref::kConfig).value_or("");
        f.store->setString(pref::kUrl, "https://127.0.0.1:9/");  // nothing listens there
        auto* lang = f.open<SelectLangState>("SelectLang");
        lang->pick("tr");
        lang->langCheck();
        // The overlay must be up as soon as langCheck() returns, before the event loop has run
        // again, so this is not polled.
        QVERIFY(f.busy.isVisible());
        // The longer limit leaves time for the failing request to end before the screen changes.
        QTRY_COMPARE_WITH_TIMEOUT(f.navigator.current(), QStringLiteral("SelectLogin"), 15000);
        QVERIFY(!f.busy.isVisible());
        QCOMPARE(f.language.locale(), QStringLiteral("tr"));
        QCOMPARE(f.store->getString(pref::kSelectedLang).value_or(""), std::string("tr"));
        QCOMPARE(f.store->getString(pref::kConfig).value_or(""), before);
    }
};

QTEST_MAIN(OnboardingTest)
#include "onboarding_test.moc"
