/*
 * Checks the language tables that transcription code looks up: the list with native names behind
 * TranscriptionLanguage, and the flag-bearing entries behind TranscriptionLanguages. The tests
 * read the static tables directly and share no state, so they can run in any order. Sizes,
 * positions and codes are pinned to literals, so adding, removing or moving a table entry means
 * updating the expectations here too.
 */
#include "transcripts/TranscriptionLanguage.h"

#include <gtest/gtest.h>

using namespace orvix;

TEST(TranscriptionLanguage, TableAndLookup)
{
    const auto& languages = TranscriptionLanguage::supportedLanguages();
    // The auto-detect entry counts towards the 87 and has to stay first.
    EXPECT_EQ(languages.size(), 87);
    EXPECT_EQ(languages.first(), TranscriptionLanguage::autoDetect());
    EXPECT_EQ(languages.last().nativeName, QString::fromUtf8("O\u02BBzbek"));
    for (const auto& language : languages)
        EXPECT_EQ(language.displayName, language.name);

    // Lookup is an exact match: case is not folded, spaces are not trimmed, and a regional code
    // such as de-DE does not fall back to de.
    EXPECT_FALSE(TranscriptionLanguage::language("EN"));
    EXPECT_FALSE(TranscriptionLanguage::language(" en"));
    EXPECT_FALSE(TranscriptionLanguage::language("de-DE"));
    EXPECT_EQ(TranscriptionLanguage::language("de")->name, "German");
    EXPECT_EQ(TranscriptionLanguage::language("en-GB")->name, "English (UK)");
    EXPECT_EQ(TranscriptionLanguage::language("auto"), TranscriptionLanguage::autoDetect());
    EXPECT_EQ(TranscriptionLanguage::language("tl")->name, "Filipino");

    // The native name follows in parentheses for Spanish, while these English and auto-detect
    // entries show the name alone.
    EXPECT_EQ(TranscriptionLanguage::language("en-GB")->formattedDisplayName(), "English (UK)");
    EXPECT_EQ(TranscriptionLanguage::language("es")->formattedDisplayName(), QString::fromUtf8("Spanish (Español)"));
    EXPECT_EQ(TranscriptionLanguage::autoDetect().formattedDisplayName(), "Auto-detect");

    const auto german = *TranscriptionLanguage::language("de");
    EXPECT_EQ(fromJson<TranscriptionLanguage>(toJson(german)), german);
    // A missing nativeName must make decoding throw instead of yielding an entry with an empty
    // field.
    QJsonObject missing = toJson(german).toObject();
    missing.remove("nativeName");
    EXPECT_THROW(fromJson<TranscriptionLanguage>(missing), DecodingError);
}

TEST(TranscriptionLanguage, SystemDefault)
{
    struct Case {
        QLocale locale;
        const char* id;
    };
    // The territory is ignored, so Austrian German gives de. Greek, Norwegian Bokmål and the C
    // locale all end at the fallback, en.
    const Case cases[] = {
        {QLocale(QLocale::German, QLocale::Austria), "de"},
        {QLocale(QLocale::Greek, QLocale::Greece), "en"},
        {QLocale(QLocale::NorwegianBokmal, QLocale::Norway), "en"},
        {QLocale::c(), "en"},
        {QLocale(QLocale::Japanese, QLocale::Japan), "ja"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TranscriptionLanguage::systemDefault(c.locale).id, c.id) << c.locale.name().toStdString();
    // The result without an argument depends on the machine, so only the exclusion of auto-detect
    // can be asserted.
    EXPECT_NE(TranscriptionLanguage::systemDefault().id, "auto");
}

TEST(TranscriptionLanguages, Lists)
{
    const auto& list = TranscriptionLanguages::list();
    EXPECT_EQ(list.size(), 58);
    EXPECT_EQ(list[13].code, "en");
    EXPECT_EQ(list[14].code, "en-GB");
    // The name leaves out the region here, so en-GB is told apart by its code and not by its name.
    EXPECT_EQ(list[14].name, "English");
    EXPECT_EQ(list[13].flag, QString::fromUcs4(U"\U0001F1FA\U0001F1F8"));
    // A black flag, the tag letters gbwls and a cancel tag together form the single flag of Wales.
    EXPECT_EQ(
        list.last().flag, QString::fromUcs4(U"\U0001F3F4\U000E0067\U000E0062\U000E0077\U000E006C\U000E0073\U000E007F"));

    const auto& all = TranscriptionLanguages::allLanguages();
    // Codes are ordered without regard to case, which puts zh-Hant before zh-HK. Each literal but
    // the last ends in a space, because without it two codes would fuse before the split.
    const QStringList expectedCodes = QString(
        "af am ar as az ba be bg bn bo br bs ca cs cy da da-DK de de-AT de-CH de-DE el en en-AU en-CA en-GB en-IE "
        "en-IN en-MY en-NZ en-PH en-US en-ZA es es-419 es-AR es-CO es-ES es-LATAM es-MX es-US et eu fa fi fo fr "
        "fr-BE fr-CA fr-ca fr-CH fr-FR gl gu ha haw he hi hi-Latn hr ht hu hy id id-ID is it it-IT ja ja-JP jw ka "
        "kk km kn ko ko-KR la lb ln lo lt lv mg mi mk ml mn mr ms ms-MY ms-SG mt my ne nl nl-BE nl-NL nn no no-NO "
        "oc pa pl pl-PL ps pt pt-BR pt-PT ro ro-MD ru ru-RU sa sd si sk sl sn so sq sr su sv sv-SE sw ta taq te tg "
        "th th-TH tk tl tr tr-TR tt uk ur uz vi yi yo zh zh-CN zh-Hans zh-Hant zh-HK zh-TW")
                                          .split(' ');
    QStringList codes;
    for (const Language& language : all) {
        codes << language.code;
        EXPECT_EQ(language.displayName, language.name);
    }
    EXPECT_EQ(codes, expectedCodes);

    const auto& byCode = TranscriptionLanguages::deepgramLanguages();
    EXPECT_EQ(byCode.size(), 149);
    // Keys are case-sensitive, so fr-ca and fr-CA are separate entries.
    EXPECT_TRUE(byCode.contains("fr-ca") && byCode.contains("fr-CA"));
    EXPECT_FALSE(byCode.contains("FR"));
    EXPECT_EQ(byCode["de-AT"].name, "German (Austria)");
    EXPECT_EQ(byCode["de-AT"].flag, QString::fromUcs4(U"\U0001F1E6\U0001F1F9"));
    EXPECT_EQ(byCode["en"].name, "English");
    // The same code can carry different flags: en has the British flag here but the American one
    // in list().
    EXPECT_EQ(byCode["en"].flag, QString::fromUcs4(U"\U0001F1EC\U0001F1E7"));
    EXPECT_EQ(byCode["ca"].flag, QString::fromUcs4(U"\U0001F1EA\U0001F1F8"));
    EXPECT_EQ(byCode["tr-TR"].name, QString::fromUtf8("Turkish (Türkiye)"));
    // Region 419 is Latin America, not a country, so the entry shows a globe.
    EXPECT_EQ(byCode["es-419"].flag, QString::fromUcs4(U"\U0001F30E"));
    EXPECT_EQ(byCode["zh"].name, "Chinese (Mandarin, Mainland)");
    EXPECT_EQ(byCode["af"], list.first());
}

TEST(TranscriptionLanguages, LocalizedNames)
{
    const Language german("de", "German", "");
    EXPECT_EQ(german.localizedDisplayName(QLocale(QLocale::English)), "German");
    EXPECT_EQ(german.localizedDisplayName(QLocale(QLocale::French)), QString::fromUtf8("allemand"));
    // The localized name covers the language only, so the region in the stored name is lost.
    EXPECT_EQ(
        Language("pt-BR", "Portuguese (Brazil)", "").localizedDisplayName(QLocale(QLocale::English)), "Portuguese");
    // A code the locale data does not know falls back to the stored name.
    EXPECT_EQ(Language("qqx", "Made up", "").localizedDisplayName(QLocale(QLocale::English)), "Made up");
}
