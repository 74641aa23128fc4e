// What the program answers on the terminal, written for it by its developers in the interface's
// five languages. Option names, PROGRAM and the exit codes stay as they are in every language.

#include <string>
#include <string_view>

#include "command_line.h"

namespace commandline {

namespace {

// PROGRAM is the only placeholder, and helpText puts the program's name in its place wherever
// these capitals occur, so the word must not be used for anything else here. The text begins right
// after the opening parenthesis and ends with a line break, so it prints without a blank line on
// top and leaves the prompt on a new line. Descriptions start after 27 characters, and wrapped
// ones are indented by the same 27. The exit code 2 repeats kUsageExitCode by hand: a change
// there, or to an option, has to be made in all five texts.
constexpr std::string_view kHelpEn = R"(Usage: PROGRAM [OPTION]...
Tovren, a VPN client. Without options it opens its window, or brings up the window of the
copy that already runs.

Options:
  -h, --help               show this help and exit
      --version            show the version and build, and exit
      --status             tell whether the running copy is connected, and to which server
      --profile-dir DIR    keep the settings and the account in the folder DIR
      --bootstrap-url URL  ask URL for the service's address instead of the built-in
                           addresses (may be given more than once)
      --ca-file FILE       trust the certificate authorities in FILE (PEM) as well
      --inspector PATH     let test scripts drive the window over the local socket PATH

Qt's own options (-platform, -style, ...) are accepted as well.

Environment:
  TUNDRA_TUN=off           connect without the tunnel: only the core's local proxy port

Exit status: 0 on success; 1 when the window cannot open or another copy already runs;
2 for a wrong command line; with --status, 3 when Tovren is not running and 4 when it
does not answer.
)";

// Right-to-left text with Latin option names inside. Some opening parentheses and numbers have an
// invisible direction mark before them, which keeps them in place beside Latin words; an editor
// that strips such characters would alter how these lines are displayed. The option column stays
// in Latin letters, so the 27-character indent is counted as in the English text.
constexpr std::string_view kHelpFa = R"(کاربرد: PROGRAM [گزینه]...
Tovren، یک برنامهٔ VPN. بدون گزینه پنجرهٔ خود را باز می‌کند، یا پنجرهٔ نسخه‌ای را
که از پیش در حال اجراست نشان می‌دهد.

گزینه‌ها:
  -h, --help               نمایش این راهنما و خروج
      --version            نمایش نسخه و شمارهٔ ساخت، و خروج
      --status             نشان می‌دهد نسخهٔ در حال اجرا وصل است یا نه، و به کدام سرور
      --profile-dir DIR    تنظیمات و حساب کاربری در پوشهٔ DIR نگه داشته می‌شود
      --bootstrap-url URL  نشانی سرویس به جای نشانی‌های داخلی از URL پرسیده می‌شود
                           (می‌توان آن را چند بار داد)
      --ca-file FILE       به مراجع صدور گواهی در FILE ‏(PEM) نیز اعتماد می‌شود
      --inspector PATH     اسکریپت‌های آزمون پنجره را از راه سوکت محلی PATH می‌گردانند

گزینه‌های خود Qt ‏(-platform، -style، ...) نیز پذیرفته می‌شوند.

متغیر محیطی:
  TUNDRA_TUN=off           اتصال بدون تونل: فقط درگاه پراکسی محلی هسته

وضعیت خروج: 0 در صورت موفقیت؛ 1 وقتی پنجره باز نمی‌شود یا نسخهٔ دیگری از پیش در حال
اجراست؛ 2 برای خط فرمان نادرست؛ با --status،‏ 3 وقتی Tovren در حال اجرا نیست و 4 وقتی
پاسخ نمی‌دهد.
)";

// Two descriptions, for --status and --inspector, need a second line here that the English text
// does not have, so the texts cannot be compared line by line; compare them option by option.
constexpr std::string_view kHelpTr = R"(Kullanım: PROGRAM [SEÇENEK]...
Tovren, bir VPN istemcisi. Seçeneksiz başlatıldığında penceresini açar ya da zaten
çalışan kopyanın penceresini öne getirir.

Seçenekler:
  -h, --help               bu yardımı gösterir ve çıkar
      --version            sürümü ve derleme numarasını gösterir ve çıkar
      --status             çalışan kopyanın bağlı olup olmadığını ve hangi sunucuya
                           bağlı olduğunu söyler
      --profile-dir DIR    ayarları ve hesabı DIR klasöründe tutar
      --bootstrap-url URL  hizmetin adresini yerleşik adresler yerine URL'ye sorar
                           (birden çok kez verilebilir)
      --ca-file FILE       FILE içindeki sertifika yetkililerine de güvenir (PEM)
      --inspector PATH     test betiklerinin pencereyi PATH yerel soketi üzerinden
                           yönetmesine izin verir

Qt'nin kendi seçenekleri (-platform, -style, ...) de kabul edilir.

Ortam değişkeni:
  TUNDRA_TUN=off           tünelsiz bağlanır: yalnızca çekirdeğin yerel vekil bağlantı noktası

Çıkış durumu: başarıda 0; pencere açılamadığında ya da başka bir kopya zaten çalışırken 1;
hatalı komut satırında 2; --status ile Tovren çalışmıyorsa 3, yanıt vermiyorsa 4.
)";

// Carries the same kind of invisible direction marks as the Persian text. The Arabic word for
// "and" is one letter joined to what follows it, so -style and the exit code 4 have a letter
// directly before them that is not part of the option or the number.
constexpr std::string_view kHelpAr = R"(الاستخدام: PROGRAM [خيار]...
Tovren، عميل VPN. من دون خيارات يفتح نافذته، أو يُظهر نافذة النسخة التي تعمل من قبل.

الخيارات:
  -h, --help               يعرض هذه المساعدة ثم يخرج
      --version            يعرض الإصدار ورقم البناء ثم يخرج
      --status             يخبر هل النسخة العاملة متصلة، وبأي خادم
      --profile-dir DIR    يحفظ الإعدادات والحساب في المجلد DIR
      --bootstrap-url URL  يطلب عنوان الخدمة من URL بدلًا من العناوين المدمجة
                           (يمكن تكراره)
      --ca-file FILE       يثق أيضًا بجهات إصدار الشهادات الموجودة في FILE ‏(PEM)
      --inspector PATH     يسمح لنصوص الاختبار بالتحكم في النافذة عبر المقبس المحلي PATH

تُقبل أيضًا خيارات Qt نفسها (-platform و-style و...).

متغير البيئة:
  TUNDRA_TUN=off           الاتصال من دون النفق: منفذ الوكيل المحلي للنواة فقط

حالة الخروج: 0 عند النجاح؛ 1 إذا تعذّر فتح النافذة أو كانت نسخة أخرى تعمل من قبل؛
2 لسطر أوامر خاطئ؛ مع --status،‏ 3 إذا لم يكن Tovren يعمل و4 إذا لم يستجب.
)";

// Chinese characters usually take two terminal columns. The descriptions still line up because
// everything to the left of them is plain ASCII. Parentheses and colons in the prose are the
// full-width forms, while those inside option names and values must stay ASCII.
constexpr std::string_view kHelpZh = R"(用法：PROGRAM [选项]...
Tovren，一个 VPN 客户端。不带选项时打开它的窗口，或显示已在运行的副本的窗口。

选项：
  -h, --help               显示此帮助并退出
      --version            显示版本和构建号并退出
      --status             显示正在运行的副本是否已连接，以及连接到哪台服务器
      --profile-dir DIR    将设置和账户保存在文件夹 DIR 中
      --bootstrap-url URL  向 URL 查询服务地址，而不使用内置地址（可多次给出）
      --ca-file FILE       同时信任 FILE（PEM）中的证书颁发机构
      --inspector PATH     允许测试脚本通过本地套接字 PATH 操作窗口

也接受 Qt 自身的选项（-platform、-style 等）。

环境变量：
  TUNDRA_TUN=off           不经隧道连接：只提供核心的本地代理端口

退出状态：成功为 0；窗口无法打开或已有副本在运行时为 1；命令行有误时为 2；
使用 --status 时，Tovren 未运行为 3，无响应为 4。
)";

// The views point at string literals, which live as long as the program, so the struct can be
// returned and copied freely. Filling it from a temporary std::string would leave them dangling.
struct FaultTexts {
    std::string_view unknown;  // CULPRIT stands for the argument
    std::string_view missing;
    // Holds PROGRAM instead of CULPRIT, since it names the command to run next.
    std::string_view hint;
};

// The code must match exactly: "tr" gives Turkish, while "tr_TR" or an empty string falls through
// to English. Reducing a locale name to one of the five codes is left to messageLanguage.
FaultTexts faultTexts(const std::string& language) {
    if (language == "fa")
        return {"گزینهٔ ناشناخته «CULPRIT»", "گزینهٔ «CULPRIT» به یک مقدار نیاز دارد",
                "برای دیدن گزینه‌ها «PROGRAM --help» را اجرا کنید."};
    if (language == "tr")
        return {"bilinmeyen seçenek \"CULPRIT\"", "\"CULPRIT\" seçeneği bir değer ister",
                "Seçenekler için \"PROGRAM --help\" komutunu çalıştırın."};
    if (language == "ar")
        return {"خيار غير معروف «CULPRIT»", "الخيار «CULPRIT» يحتاج إلى قيمة",
                "شغّل «PROGRAM --help» لعرض الخيارات."};
    if (language == "zh")
        return {"未知选项“CULPRIT”", "选项“CULPRIT”需要一个值",
                "运行“PROGRAM --help”查看可用的选项。"};
    // English comes last without a condition, so a language code that is not listed still gets a
    // complete message.
    return {"unknown option \"CULPRIT\"", "the option \"CULPRIT\" needs a value",
            "Try \"PROGRAM --help\" for the options."};
}

// Works on a copy and replaces every occurrence of the mark, matching case. The mark must not be
// empty: find would then succeed at each position and the loop would not end.
std::string replaced(std::string_view text, std::string_view mark, const std::string& value) {
    std::string out(text);
    // The search resumes behind the inserted value, not at its start. If a user types --CULPRIT,
    // the value contains the mark itself; looking at it again would insert it into itself for
    // ever.
    for (size_t at = out.find(mark); at != std::string::npos;
         at = out.find(mark, at + value.size()))
        out.replace(at, mark.size(), value);
    return out;
}

}  // namespace

std::string helpText(const std::string& language, const std::string& program) {
    // The same fallback as in faultTexts: any other code selects English. A new language needs a
    // branch in both places, or its help and its error messages would come out in different
    // languages.
    const std::string_view text = language == "fa"   ? kHelpFa
                                  : language == "tr" ? kHelpTr
                                  : language == "ar" ? kHelpAr
                                  : language == "zh" ? kHelpZh
                                                     : kHelpEn;
    return replaced(text, "PROGRAM", program);
}

// For the program tovren and the unknown option --foo, the English result is: tovren: unknown
// option "--foo", then on the second line: Try "tovren --help" for the options. Both lines end
// with a line break, so the caller adds none.
std::string faultText(const Parsed& parsed, const std::string& language,
                      const std::string& program) {
    const FaultTexts texts = faultTexts(language);
    // Every fault other than MissingValue gets the unknown-option wording, Fault::None included,
    // so this is meant to be called only for an Invalid request.
    const std::string_view what =
        parsed.fault == Parsed::Fault::MissingValue ? texts.missing : texts.unknown;
    // Each mark is replaced in its own sentence before the parts are joined. An argument that
    // contains the word PROGRAM is therefore shown as it was typed.
    return program + ": " + replaced(what, "CULPRIT", parsed.culprit) + "\n" +
           replaced(texts.hint, "PROGRAM", program) + "\n";
}

}  // namespace commandline
