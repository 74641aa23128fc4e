/*
 * Holds the service's message table and looks texts up in it. A language header is first reduced
 * to one of five codes, and that code together with a key then selects a row and a column of the
 * table. The table is constant, so lookups share no changing state and can run in any order.
 * Neither step reports an error: an unknown language ends as English, and an unknown key comes
 * back as itself.
 */
#include "texts.h"

#include <cstring>

namespace texts {
namespace {

// One row of the table: a key and its five translations. The rows are filled by position, so the
// fields must keep the order used there: key, English, Persian, Turkish, Arabic, Chinese. A new
// language needs a field here, a value in each row, a code in language() and a branch in get(). A
// row left one value short still compiles and holds a null pointer in its last field, from which
// get() must not build a string.
struct Entry {
    const char* key;
    // Also what get() returns for a language code that has no branch there.
    const char* en;
    const char* fa;
    const char* tr;
    const char* ar;
    const char* zh;
};

// clang-format off
const Entry kTexts[] = {
    {"WrongLogin", "The user name or password is wrong.", "نام کاربری یا رمز عبور اشتباه است.",
     "Kullanıcı adı veya şifre yanlış.", "اسم المستخدم أو كلمة المرور غير صحيحة.", "用户名或密码错误。"},
    {"UsernameTaken", "This user name is already taken.", "این نام کاربری قبلاً گرفته شده است.",
     "Bu kullanıcı adı zaten alınmış.", "اسم المستخدم هذا مستخدم بالفعل.", "该用户名已被占用。"},
    {"BadName", "The full name must have 5 to 64 letters.", "نام کامل باید ۵ تا ۶۴ حرف باشد.",
     "Ad soyad 5 ile 64 harf arasında olmalıdır.", "يجب أن يتكون الاسم الكامل من 5 إلى 64 حرفًا.",
     "全名必须为 5 到 64 个字符。"},
    {"BadUsername", "The user name must have 3 to 32 letters, digits, '-', '_' or '.'.",
     "نام کاربری باید ۳ تا ۳۲ حرف، رقم، «-»، «_» یا «.» باشد.",
     "Kullanıcı adı 3 ile 32 arasında harf, rakam, '-', '_' veya '.' olmalıdır.",
     "يجب أن يتكون اسم المستخدم من 3 إلى 32 من الحروف أو الأرقام أو '-' أو '_' أو '.'.",
     "用户名必须为 3 到 32 个字母、数字、“-”、“_”或“.”。"},
    {"BadPassword", "The password must have 6 to 128 characters.", "رمز عبور باید ۶ تا ۱۲۸ کاراکتر باشد.",
     "Şifre 6 ile 128 karakter arasında olmalıdır.", "يجب أن تتكون كلمة المرور من 6 إلى 128 حرفًا.",
     "密码必须为 6 到 128 个字符。"},
    {"BadEmail", "The e-mail address is not valid.", "آدرس ایمیل معتبر نیست.",
     "E-posta adresi geçerli değil.", "عنوان البريد الإلكتروني غير صالح.", "电子邮件地址无效。"},
    {"EmailInUse", "This e-mail address belongs to another account.",
     "این آدرس ایمیل متعلق به حساب دیگری است.", "Bu e-posta adresi başka bir hesaba ait.",
     "عنوان البريد الإلكتروني هذا يخص حسابًا آخر.", "该电子邮件地址已属于另一个账户。"},
    {"BadCountry", "Choose a country.", "یک کشور انتخاب کنید.", "Bir ülke seçin.", "اختر دولة.",
     "请选择一个国家。"},
    {"SignedIn", "Welcome back.", "خوش آمدید.", "Tekrar hoş geldiniz.", "مرحبًا بعودتك.", "欢迎回来。"},
    {"SignedUp", "Your account was created.", "حساب شما ساخته شد.", "Hesabınız oluşturuldu.",
     "تم إنشاء حسابك.", "您的账户已创建。"},
    {"NotSignedIn", "Please sign in again.", "لطفاً دوباره وارد شوید.", "Lütfen tekrar giriş yapın.",
     "يرجى تسجيل الدخول مرة أخرى.", "请重新登录。"},
    {"NothingToChange", "Enter a new e-mail address or a new password.",
     "یک آدرس ایمیل جدید یا رمز عبور جدید وارد کنید.",
     "Yeni bir e-posta adresi veya yeni bir şifre girin.",
     "أدخل عنوان بريد إلكتروني جديدًا أو كلمة مرور جديدة.", "请输入新的电子邮件地址或新密码。"},
    {"EmailVerifiedLocked", "A verified e-mail address cannot be changed here.",
     "آدرس ایمیل تأییدشده را نمی‌توان اینجا تغییر داد.",
     "Doğrulanmış bir e-posta adresi burada değiştirilemez.",
     "لا يمكن تغيير عنوان بريد إلكتروني تم التحقق منه هنا.", "已验证的电子邮件地址无法在此更改。"},
    {"AccountChanged", "Your account was updated.", "حساب شما به‌روز شد.", "Hesabınız güncellendi.",
     "تم تحديث حسابك.", "您的账户已更新。"},
    {"ResetSent", "If an account matches, a link to reset its password was sent to its e-mail address.",
     "اگر حسابی مطابقت داشته باشد، پیوند بازنشانی رمز عبور به ایمیل آن فرستاده شد.",
     "Eşleşen bir hesap varsa, şifre sıfırlama bağlantısı e-posta adresine gönderildi.",
     "إذا كان هناك حساب مطابق، فقد أرسلنا رابط إعادة تعيين كلمة المرور إلى بريده الإلكتروني.",
     "如果有匹配的账户，我们已将重置密码的链接发送到其电子邮件地址。"},
    {"ResetTooShort", "Enter your e-mail address or user name.",
     "آدرس ایمیل یا نام کاربری خود را وارد کنید.", "E-posta adresinizi veya kullanıcı adınızı girin.",
     "أدخل بريدك الإلكتروني أو اسم المستخدم.", "请输入您的电子邮件地址或用户名。"},
    {"VerifySent", "A verification link was sent to your e-mail address.",
     "پیوند تأیید به آدرس ایمیل شما فرستاده شد.",
     "E-posta adresinize bir doğrulama bağlantısı gönderildi.",
     "أرسلنا رابط التحقق إلى بريدك الإلكتروني.", "我们已向您的电子邮件地址发送验证链接。"},
    {"NoEmail", "Your account has no e-mail address.", "حساب شما آدرس ایمیل ندارد.",
     "Hesabınızın e-posta adresi yok.", "لا يوجد بريد إلكتروني في حسابك.", "您的账户没有电子邮件地址。"},
    {"AlreadyVerified", "Your e-mail address is already verified.",
     "آدرس ایمیل شما قبلاً تأیید شده است.", "E-posta adresiniz zaten doğrulanmış.",
     "تم التحقق من بريدك الإلكتروني بالفعل.", "您的电子邮件地址已经验证。"},
    {"UnknownPackage", "This package is not on sale.", "این بسته برای فروش نیست.",
     "Bu paket satışta değil.", "هذه الباقة غير معروضة للبيع.", "该套餐不在销售中。"},
    {"PaymentReady", "Continue the payment in your browser.", "پرداخت را در مرورگر خود ادامه دهید.",
     "Ödemeye tarayıcınızda devam edin.", "أكمل الدفع في متصفحك.", "请在浏览器中继续付款。"},
    {"Failed", "Something went wrong. Please try again.", "مشکلی پیش آمد. لطفاً دوباره تلاش کنید.",
     "Bir şeyler ters gitti. Lütfen tekrar deneyin.", "حدث خطأ ما. يرجى المحاولة مرة أخرى.",
     "出了点问题，请重试。"},
    {"Slide1Title", "Fast servers", "سرورهای سریع", "Hızlı sunucular", "خوادم سريعة", "高速服务器"},
    {"Slide1Text", "Connect with one tap to the fastest server near you.",
     "با یک لمس به سریع‌ترین سرور نزدیک خود وصل شوید.",
     "Tek dokunuşla size en yakın en hızlı sunucuya bağlanın.",
     "اتصل بلمسة واحدة بأسرع خادم قريب منك.", "一键连接离您最近的最快服务器。"},
    {"Slide2Title", "Private", "حریم خصوصی", "Gizlilik", "الخصوصية", "隐私"},
    {"Slide2Text", "Your traffic is encrypted from your device to our servers.",
     "ترافیک شما از دستگاه تا سرورهای ما رمزنگاری می‌شود.",
     "Trafiğiniz cihazınızdan sunucularımıza kadar şifrelenir.",
     "حركة بياناتك مشفرة من جهازك إلى خوادمنا.", "您的流量从设备到我们的服务器全程加密。"},
    {"Slide3Title", "Everywhere", "همه‌جا", "Her yerde", "في كل مكان", "无处不在"},
    {"Slide3Text", "Servers in many countries, for every device.",
     "سرورهایی در کشورهای مختلف، برای همه دستگاه‌ها.", "Birçok ülkede sunucular, her cihaz için.",
     "خوادم في دول كثيرة، لكل الأجهزة.", "多个国家的服务器，适用于所有设备。"},
    {"Notice", "Welcome to the Tovren development service.", "به سرویس توسعهٔ Tovren خوش آمدید.",
     "Tovren geliştirme hizmetine hoş geldiniz.", "مرحبًا بك في خدمة التطوير الخاصة بـ Tovren.",
     "欢迎使用 Tovren 开发服务。"},
    {"Footer", "Tovren development service", "سرویس توسعهٔ Tovren", "Tovren geliştirme hizmeti",
     "خدمة التطوير Tovren", "Tovren 开发服务"},
    {"Pkg1Name", "1 Month", "یک ماهه", "1 Ay", "شهر واحد", "1 个月"},
    {"Pkg1Desc", "50 GB, all servers", "۵۰ گیگابایت، همه سرورها", "50 GB, tüm sunucular",
     "50 غيغابايت، جميع الخوادم", "50 GB，全部服务器"},
    {"Pkg2Name", "3 Months", "سه ماهه", "3 Ay", "3 أشهر", "3 个月"},
    {"Pkg2Desc", "200 GB, all servers", "۲۰۰ گیگابایت، همه سرورها", "200 GB, tüm sunucular",
     "200 غيغابايت، جميع الخوادم", "200 GB，全部服务器"},
    {"Pkg3Name", "1 Year", "یک ساله", "1 Yıl", "سنة واحدة", "1 年"},
    {"Pkg3Desc", "Unlimited traffic", "ترافیک نامحدود", "Sınırsız trafik", "حركة بيانات غير محدودة",
     "不限流量"},
    {"Pkg4Name", "Lifetime", "مادام‌العمر", "Ömür boyu", "مدى الحياة", "终身"},
};
// clang-format on

}  // namespace

// Only a bare code matches, after trimming and lowercasing: " FA " becomes "fa", while "fa-IR"
// matches nothing and reads as "en". An empty header ends the same way.
QString language(const QByteArray& langHeader) {
    const QString lang = QString::fromLatin1(langHeader).trimmed().toLower();
    // This list and the branches in get() belong together: a code added only here would be
    // accepted as a language and still produce English texts.
    for (const char* code : {"en", "fa", "tr", "ar", "zh"}) {
        if (lang == QLatin1String(code))
            return lang;
    }
    return QStringLiteral("en");
}

// Scans the rows from the top and returns a copy of the text, so the caller owns the result. The
// first row with the key wins; a second row under the same key would never be reached. key must
// not be null, because strcmp reads it.
std::string get(const char* key, const QString& lang) {
    for (const Entry& e : kTexts) {
        // The comparison is case-sensitive: "footer" does not find the row "Footer".
        if (std::strcmp(e.key, key) != 0)
            continue;
        // lang is compared exactly as passed, so it should come from language(): "FA" would miss
        // this branch and fall through to the English text. English needs no branch of its own,
        // since "en" reaches the last return like any code not named here.
        if (lang == QLatin1String("fa"))
            return e.fa;
        if (lang == QLatin1String("tr"))
            return e.tr;
        if (lang == QLatin1String("ar"))
            return e.ar;
        if (lang == QLatin1String("zh"))
            return e.zh;
        return e.en;
    }
    // Giving back the key keeps a misspelt one visible in the output instead of failing the
    // request: get("Pkg9Name", "fa") returns "Pkg9Name".
    return key;
}

}  // namespace texts
