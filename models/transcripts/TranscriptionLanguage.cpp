/*
 * Builds the language tables in two independent families. TranscriptionLanguage records, which
 * carry a native name, back lookup by id and the choice of a default from a locale. Language
 * records, which carry a flag, start from a hand-ordered list. A larger table takes over part of
 * that list, adds its own rows and derives regional variants, and a hash indexes the result by
 * code. Every table is a function-local static filled by a lambda on first call, so asking for the
 * hash first also builds the two lists under it, and the returned references stay valid until the
 * program shuts down.
 */
#include "transcripts/TranscriptionLanguage.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace orvix {

namespace {

// The flag emoji of a two-letter region: its two regional indicator symbols.
// "globe" is the globe showing the Americas, "Wales" the flag of Wales.
QString flag(QStringView region)
{
    // The two names must be matched before the loop, which would otherwise turn their letters into
    // a run of regional indicators, five for "globe". The match is case-sensitive, so table rows
    // have to spell them exactly like this.
    if (region == u"globe")
        return QString::fromUcs4(U"\U0001F30E");
    // Wales has no two-letter region code, so its flag is a tag sequence: a black flag, the tag
    // letters g, b, w, l, s and a closing cancel tag. Dropping the last code point would leave the
    // sequence unterminated.
    if (region == u"Wales")
        return QString::fromUcs4(U"\U0001F3F4\U000E0067\U000E0062\U000E0077\U000E006C\U000E0073\U000E007F");
    QString result;
    // Letters map by their distance from 'A' after upper-casing. For "US", U is 20 and S is 18,
    // giving U+1F1FA and U+1F1F8, which fonts draw as one flag. Both lie above U+FFFF, so the
    // result holds four UTF-16 units. The region must consist of ASCII letters, since other
    // characters would land on unrelated code points; an empty region gives an empty string.
    for (QChar letter : region)
        result
            += QString::fromUcs4(std::u32string(1, char32_t(0x1F1E6 + (letter.toUpper().unicode() - 'A'))).c_str(), 1);
    return result;
}

// A row of the flag-bearing tables. The region is whatever flag() accepts: two letters, "globe" or
// "Wales". In the table of regional variants, name holds the region's name instead of the
// language's.
struct NamedCode {
    const char* code;
    const char* name;
    const char* region;
};

} // namespace

// ---------------------------------------------------------------------------

QString TranscriptionLanguage::formattedDisplayName() const
{
    // The native name is added only where it tells the reader something new. "English (UK)" has
    // the same display and native name and stays as it is, while "German" with "Deutsch" becomes
    // "German (Deutsch)".
    if (id == QLatin1String("auto") || displayName == nativeName)
        return displayName;
    return displayName + QLatin1String(" (") + nativeName + QLatin1Char(')');
}

// Hands out one shared entry, which supportedLanguages() copies to its front. Its id "auto" is an
// ordinary key there, so language("auto") finds it as well.
const TranscriptionLanguage& TranscriptionLanguage::autoDetect()
{
    static const TranscriptionLanguage entry{"auto", "Auto-detect", "Auto-detect", "Auto-detect"};
    return entry;
}

// The order is that of the rows below, with no sorting step, so a new row appears exactly where it
// is inserted.
const QList<TranscriptionLanguage>& TranscriptionLanguage::supportedLanguages()
{
    static const QList<TranscriptionLanguage> languages = [] {
        struct Row {
            const char* id;
            const char* name;
            const char* nativeName;
        };
        // Native names are UTF-8 literals and have to be read with fromUtf8; Latin-1 decoding
        // would garble nearly every non-English one. The row with id "en" must stay, because
        // systemDefault() relies on finding it.
        static constexpr Row rows[] = {
            {"en", "English", "English"},
            {"en-GB", "English (UK)", "English (UK)"},
            {"es", "Spanish", "Español"},
            {"fr", "French", "Français"},
            {"de", "German", "Deutsch"},
            {"it", "Italian", "Italiano"},
            {"pt", "Portuguese", "Português"},
            {"ru", "Russian", "Русский"},
            {"ja", "Japanese", "日本語"},
            {"ko", "Korean", "한국어"},
            {"zh", "Chinese", "中文"},
            {"ar", "Arabic", "العربية"},
            {"hi", "Hindi", "हिन्दी"},
            {"nl", "Dutch", "Nederlands"},
            {"sv", "Swedish", "Svenska"},
            {"da", "Danish", "Dansk"},
            {"no", "Norwegian", "Norsk"},
            {"fi", "Finnish", "Suomi"},
            {"pl", "Polish", "Polski"},
            {"cs", "Czech", "Čeština"},
            {"hu", "Hungarian", "Magyar"},
            {"ro", "Romanian", "Română"},
            {"bg", "Bulgarian", "Български"},
            {"hr", "Croatian", "Hrvatski"},
            {"sk", "Slovak", "Slovenčina"},
            {"sl", "Slovenian", "Slovenščina"},
            {"et", "Estonian", "Eesti"},
            {"lv", "Latvian", "Latviešu"},
            {"lt", "Lithuanian", "Lietuvių"},
            {"uk", "Ukrainian", "Українська"},
            {"tr", "Turkish", "Türkçe"},
            {"he", "Hebrew", "עברית"},
            {"th", "Thai", "ไทย"},
            {"vi", "Vietnamese", "Tiếng Việt"},
            {"id", "Indonesian", "Bahasa Indonesia"},
            {"ms", "Malay", "Bahasa Melayu"},
            {"tl", "Filipino", "Filipino"},
            {"ca", "Catalan", "Català"},
            {"eu", "Basque", "Euskera"},
            {"gl", "Galician", "Galego"},
            {"cy", "Welsh", "Cymraeg"},
            {"is", "Icelandic", "Íslenska"},
            {"mt", "Maltese", "Malti"},
            {"ga", "Irish", "Gaeilge"},
            {"gd", "Scottish Gaelic", "Gàidhlig"},
            {"bn", "Bengali", "বাংলা"},
            {"gu", "Gujarati", "ગુજરાતી"},
            {"kn", "Kannada", "ಕನ್ನಡ"},
            {"ml", "Malayalam", "മലയാളം"},
            {"mr", "Marathi", "मराठी"},
            {"ne", "Nepali", "नेपाली"},
            {"pa", "Punjabi", "ਪੰਜਾਬੀ"},
            {"si", "Sinhala", "සිංහල"},
            {"ta", "Tamil", "தமிழ்"},
            {"te", "Telugu", "తెలుగు"},
            {"ur", "Urdu", "اردو"},
            {"fa", "Persian", "فارسی"},
            {"sw", "Swahili", "Kiswahili"},
            {"am", "Amharic", "አማርኛ"},
            {"yo", "Yoruba", "Yorùbá"},
            {"zu", "Zulu", "isiZulu"},
            {"af", "Afrikaans", "Afrikaans"},
            {"xh", "Xhosa", "isiXhosa"},
            {"sn", "Shona", "chiShona"},
            {"so", "Somali", "Soomaali"},
            {"ha", "Hausa", "Hausa"},
            {"lg", "Luganda", "Luganda"},
            {"ny", "Chichewa", "Chichewa"},
            {"mg", "Malagasy", "Malagasy"},
            {"my", "Myanmar", "မြန်မာ"},
            {"km", "Khmer", "ខ្មែរ"},
            {"lo", "Lao", "ລາວ"},
            {"ka", "Georgian", "ქართული"},
            {"hy", "Armenian", "Հայերեն"},
            {"az", "Azerbaijani", "Azərbaycanca"},
            {"be", "Belarusian", "Беларуская"},
            {"bs", "Bosnian", "Bosanski"},
            {"mk", "Macedonian", "Македонски"},
            {"sq", "Albanian", "Shqip"},
            {"sr", "Serbian", "Српски"},
            {"mn", "Mongolian", "Монгол"},
            {"kk", "Kazakh", "Қазақ"},
            {"ky", "Kyrgyz", "Кыргыз"},
            {"tg", "Tajik", "Тоҷикӣ"},
            {"tk", "Turkmen", "Türkmen"},
            {"uz", "Uzbek", "Oʻzbek"},
        };
        QList<TranscriptionLanguage> list{autoDetect()};
        for (const Row& row : rows) {
            const QString name = QString::fromUtf8(row.name);
            // The one English name fills both name and displayName, so the two are equal in every
            // entry of this list. The initializer follows the declaration order id, name,
            // displayName, nativeName.
            list.append({QString::fromUtf8(row.id), name, name, QString::fromUtf8(row.nativeName)});
        }
        return list;
    }();
    return languages;
}

// Scans the list from the front and returns a copy of the first match. An empty or unknown id, or
// a different case such as "EN", gives nullopt.
std::optional<TranscriptionLanguage> TranscriptionLanguage::language(const QString& id)
{
    for (const TranscriptionLanguage& entry : supportedLanguages()) {
        if (entry.id == id)
            return entry;
    }
    return std::nullopt;
}

// Uses the operating system's locale, not the application's default QLocale, which may have been
// set to something else.
TranscriptionLanguage TranscriptionLanguage::systemDefault()
{
    return systemDefault(QLocale::system());
}

TranscriptionLanguage TranscriptionLanguage::systemDefault(const QLocale& locale)
{
    // Only the language part of the locale counts: a British locale gives "en" and so selects the
    // plain English entry, not "en-GB". The C locale stands for no human language, so its code is
    // replaced by an empty one, which the next step turns into "en".
    QString code = locale.language() == QLocale::C ? QString() : QLocale::languageToCode(locale.language());
    if (code.isEmpty())
        code = QStringLiteral("en");
    // A valid code can still be absent from the table. Greek gives "el", which has no row here, so
    // the result is English.
    if (auto entry = language(code))
        return *entry;
    // Dereferenced without a check, which holds as long as the table keeps its "en" row.
    return *language(QStringLiteral("en"));
}

// ---------------------------------------------------------------------------

QString Language::localizedDisplayName() const
{
    // A default-constructed QLocale is the application's current default, so the name follows a
    // change made through QLocale::setDefault.
    return localizedDisplayName(QLocale());
}

// Asks ICU for the name and falls back to displayName when the answer is empty or merely the bare
// language code. Only the language is named, not the region: under a German interface both "en-GB"
// and "en-US" come out as "Englisch". Callers that must tell variants apart need displayName.
QString Language::localizedDisplayName(const QLocale& interfaceLocale) const
{
    const icu::Locale language(code.toUtf8().constData());
    const icu::Locale display(interfaceLocale.name().toUtf8().constData());
    icu::UnicodeString name;
    language.getDisplayLanguage(display, name);
    // ICU and Qt both store UTF-16, so the buffer can be read as QChar directly. The explicit
    // length matters because getBuffer() does not promise a terminating zero. QString copies the
    // units, so the text outlives the ICU string.
    const QString text = QString(reinterpret_cast<const QChar*>(name.getBuffer()), name.length());
    // ICU echoes the code back when it knows no name for it.
    if (text.isEmpty() || text == QString::fromLatin1(language.getLanguage()))
        return displayName;
    return text;
}

namespace TranscriptionLanguages {

// Keeps the order of the rows, which are sorted by English name by hand. Both English rows bear
// the name "English", so only code and flag tell "en" from "en-GB".
const QList<Language>& list()
{
    static const QList<Language> languages = [] {
        static constexpr NamedCode rows[] = {
            {"af", "Afrikaans", "ZA"},
            {"ar", "Arabic", "SA"},
            {"hy", "Armenian", "AM"},
            {"az", "Azerbaijani", "AZ"},
            {"be", "Belarusian", "BY"},
            {"bs", "Bosnian", "BA"},
            {"bg", "Bulgarian", "BG"},
            {"ca", "Catalan", "AD"},
            {"zh", "Chinese", "CN"},
            {"hr", "Croatian", "HR"},
            {"cs", "Czech", "CZ"},
            {"da", "Danish", "DK"},
            {"nl", "Dutch", "NL"},
            {"en", "English", "US"},
            {"en-GB", "English", "GB"},
            {"et", "Estonian", "EE"},
            {"fi", "Finnish", "FI"},
            {"fr", "French", "FR"},
            {"gl", "Galician", "ES"},
            {"de", "German", "DE"},
            {"el", "Greek", "GR"},
            {"he", "Hebrew", "IL"},
            {"hi", "Hindi", "IN"},
            {"hu", "Hungarian", "HU"},
            {"is", "Icelandic", "IS"},
            {"id", "Indonesian", "ID"},
            {"it", "Italian", "IT"},
            {"ja", "Japanese", "JP"},
            {"kn", "Kannada", "IN"},
            {"kk", "Kazakh", "KZ"},
            {"ko", "Korean", "KR"},
            {"lv", "Latvian", "LV"},
            {"lt", "Lithuanian", "LT"},
            {"mk", "Macedonian", "MK"},
            {"ms", "Malay", "MY"},
            {"mi", "Maori", "NZ"},
            {"mr", "Marathi", "IN"},
            {"ne", "Nepali", "NP"},
            {"no", "Norwegian", "NO"},
            {"fa", "Persian", "IR"},
            {"pl", "Polish", "PL"},
            {"pt", "Portuguese", "PT"},
            {"ro", "Romanian", "RO"},
            {"ru", "Russian", "RU"},
            {"sr", "Serbian", "RS"},
            {"sk", "Slovak", "SK"},
            {"sl", "Slovenian", "SI"},
            {"es", "Spanish", "ES"},
            {"sw", "Swahili", "TZ"},
            {"sv", "Swedish", "SE"},
            {"tl", "Tagalog", "PH"},
            {"ta", "Tamil", "IN"},
            {"th", "Thai", "TH"},
            {"tr", "Turkish", "TR"},
            {"uk", "Ukrainian", "UA"},
            {"ur", "Urdu", "PK"},
            {"vi", "Vietnamese", "VN"},
            {"cy", "Welsh", "Wales"},
        };
        QList<Language> result;
        // Codes and regions are plain ASCII, hence fromLatin1, while names go through fromUtf8.
        // The constructor copies the name into displayName too.
        for (const NamedCode& row : rows)
            result.append(Language(
                QString::fromLatin1(row.code), QString::fromUtf8(row.name), flag(QString::fromLatin1(row.region))));
        return result;
    }();
    return languages;
}

// Collects entries from three sources in a hash keyed by code, then flattens and sorts them. The
// sources must be loaded in the order below, because regional variants take their language name
// from entries already in the hash.
const QList<Language>& allLanguages()
{
    static const QList<Language> languages = [] {
        // The plain codes shared with list(), with its names and flags.
        static const QStringList fromList{"af", "ar", "az", "be", "bg", "bs", "cs", "cy", "da", "de", "es", "et", "fa",
            "fi", "fr", "gl", "he", "hi", "hr", "hu", "hy", "id", "is", "it", "ja", "kk", "kn", "ko", "lt", "lv", "mi",
            "mk", "mr", "ms", "ne", "nl", "no", "pl", "pt", "ro", "ru", "sk", "sl", "sr", "sv", "ta", "th", "tl", "tr",
            "uk", "ur", "vi"};
        // Rows with their own name and flag. Among them are "ca", "el", "en", "sw" and "zh", which
        // list() also has but with different data: "en" carries the British flag here and the
        // American one there. For that reason these codes are left out of fromList.
        static constexpr NamedCode others[] = {
            {"am", "Amharic", "ET"},
            {"as", "Assamese", "IN"},
            {"ba", "Bashkir", "RU"},
            {"bn", "Bengali", "BD"},
            {"bo", "Tibetan", "CN"},
            {"br", "Breton", "FR"},
            {"ca", "Catalan", "ES"},
            {"el", "Modern Greek", "GR"},
            {"en", "English", "GB"},
            {"eu", "Basque", "ES"},
            {"fo", "Faroese", "FO"},
            {"gu", "Gujarati", "IN"},
            {"ha", "Hausa", "NG"},
            {"haw", "Hawaiian", "US"},
            {"ht", "Haitian", "HT"},
            {"jw", "Javanese", "ID"},
            {"ka", "Georgian", "GE"},
            {"km", "Khmer", "KH"},
            {"la", "Latin", "VA"},
            {"lb", "Luxembourgish", "LU"},
            {"ln", "Lingala", "CD"},
            {"lo", "Lao", "LA"},
            {"mg", "Malagasy", "MG"},
            {"ml", "Malayalam", "IN"},
            {"mn", "Mongolian", "MN"},
            {"mt", "Maltese", "MT"},
            {"my", "Burmese", "MM"},
            {"nn", "Norwegian Nynorsk", "NO"},
            {"oc", "Occitan", "FR"},
            {"pa", "Panjabi", "IN"},
            {"ps", "Pushto", "AF"},
            {"sa", "Sanskrit", "IN"},
            {"sd", "Sindhi", "PK"},
            {"si", "Sinhala", "LK"},
            {"sn", "Shona", "ZW"},
            {"so", "Somali", "SO"},
            {"sq", "Albanian", "AL"},
            {"su", "Sundanese", "ID"},
            {"sw", "Swahili", "KE"},
            {"taq", "Tamasheq", "ML"},
            {"te", "Telugu", "IN"},
            {"tg", "Tajik", "TJ"},
            {"tk", "Turkmen", "TM"},
            {"tt", "Tatar", "RU"},
            {"uz", "Uzbek", "UZ"},
            {"yi", "Yiddish", "IL"},
            {"yo", "Yoruba", "NG"},
            {"zh", "Chinese (Mandarin, Mainland)", "CN"},
            {"es-419", "Spanish (Latin America and the Caribbean)", "globe"},
            {"es-LATAM", "Spanish", "globe"},
            {"hi-Latn", "Hindi (Latin)", "IN"},
            {"zh-CN", "Chinese (China)", "CN"},
            {"zh-Hans", "Chinese (Han (Simplified variant))", "CN"},
            {"zh-Hant", "Chinese (Han (Traditional variant))", "TW"},
            {"zh-HK", "Chinese (Cantonese, Hong Kong)", "HK"},
            {"zh-TW", "Chinese (Traditional, Taiwan)", "TW"},
        };
        // A code with a region subtag: its base entry's name and the region's name and flag.
        static constexpr NamedCode regional[] = {
            {"da-DK", "Denmark", "DK"},
            {"de-AT", "Austria", "AT"},
            {"de-CH", "Switzerland", "CH"},
            {"de-DE", "Germany", "DE"},
            {"en-AU", "Australia", "AU"},
            {"en-CA", "Canada", "CA"},
            {"en-GB", "United Kingdom", "GB"},
            {"en-IE", "Ireland", "IE"},
            {"en-IN", "India", "IN"},
            {"en-MY", "Malaysia", "MY"},
            {"en-NZ", "New Zealand", "NZ"},
            {"en-PH", "Philippines", "PH"},
            {"en-US", "United States", "US"},
            {"en-ZA", "South Africa", "ZA"},
            {"es-AR", "Argentina", "AR"},
            {"es-CO", "Colombia", "CO"},
            {"es-ES", "Spain", "ES"},
            {"es-MX", "Mexico", "MX"},
            {"es-US", "United States", "US"},
            {"fr-BE", "Belgium", "BE"},
            {"fr-CA", "Canada", "CA"},
            {"fr-ca", "Canada", "CA"},
            {"fr-CH", "Switzerland", "CH"},
            {"fr-FR", "France", "FR"},
            {"id-ID", "Indonesia", "ID"},
            {"it-IT", "Italy", "IT"},
            {"ja-JP", "Japan", "JP"},
            {"ko-KR", "Republic of Korea", "KR"},
            {"ms-MY", "Malaysia", "MY"},
            {"ms-SG", "Singapore", "SG"},
            {"nl-BE", "Belgium", "BE"},
            {"nl-NL", "Netherlands", "NL"},
            {"no-NO", "Norway", "NO"},
            {"pl-PL", "Poland", "PL"},
            {"pt-BR", "Brazil", "BR"},
            {"pt-PT", "Portugal", "PT"},
            {"ro-MD", "Moldova", "MD"},
            {"ru-RU", "Russian Federation", "RU"},
            {"sv-SE", "Sweden", "SE"},
            {"th-TH", "Thailand", "TH"},
            {"tr-TR", "Türkiye", "TR"},
        };

        // Inserting a code twice would replace the earlier entry, so a code added to several
        // sources silently takes the data of the last one loaded.
        QHash<QString, Language> byCode;
        for (const Language& language : list()) {
            // Drops the codes of list() that are defined separately below. "en-GB" is one of them:
            // it is built from the regional rows and becomes "English (United Kingdom)".
            if (fromList.contains(language.code))
                byCode.insert(language.code, language);
        }
        for (const NamedCode& row : others)
            byCode.insert(QString::fromLatin1(row.code),
                Language(
                    QString::fromLatin1(row.code), QString::fromUtf8(row.name), flag(QString::fromLatin1(row.region))));
        for (const NamedCode& row : regional) {
            const QString code = QString::fromLatin1(row.code);
            // The part before the first hyphen finds the base entry: "pt-BR" looks up "pt", gets
            // "Portuguese" and becomes "Portuguese (Brazil)" with the flag of BR. A missing base
            // would not fail but yield a default Language with an empty name, leaving just "
            // (Brazil)", so each new regional row needs its base code among the sources above.
            const QString base = byCode.value(code.section(QLatin1Char('-'), 0, 0)).name;
            byCode.insert(code,
                Language(code, base + QLatin1String(" (") + QString::fromUtf8(row.name) + QLatin1Char(')'),
                    flag(QString::fromLatin1(row.region))));
        }
        // QHash returns its values in no defined order, so the sort is what makes the list stable
        // from run to run.
        QList<Language> result = byCode.values();
        // By code regardless of case; "fr-CA" before "fr-ca", as the list has always shown them.
        std::sort(result.begin(), result.end(), [](const Language& a, const Language& b) {
            // A nonzero result means the codes differ by more than case, and its sign decides.
            if (const int folded = QString::compare(a.code, b.code, Qt::CaseInsensitive))
                return folded < 0;
            // Reached when the codes match apart from case. Upper-case letters have lower code
            // units, which puts "fr-CA" first. Without this step the two would count as equivalent
            // and their order would depend on the hash.
            return QString::compare(a.code, b.code, Qt::CaseSensitive) < 0;
        });
        return result;
    }();
    return languages;
}

// Indexes copies of the allLanguages() entries, so a lookup gives the same name and flag as the
// list does. Iterating over the hash loses the sorted order; use allLanguages() for display.
const QHash<QString, Language>& deepgramLanguages()
{
    static const QHash<QString, Language> byCode = [] {
        QHash<QString, Language> map;
        for (const Language& language : allLanguages())
            map.insert(language.code, language);
        return map;
    }();
    return byCode;
}

} // namespace TranscriptionLanguages

} // namespace orvix
