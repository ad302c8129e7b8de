/*
 * Looks up applications by bundle identifier in two hash tables, one giving the URL that opens the
 * application and one giving its name. Both are filled from the same constant array of rows, so an
 * identifier is in both tables or in neither. A pointer to member tells the filling code which
 * column becomes the value. Each table is a function-local static, filled the first time its
 * accessor runs and constant after that, so no set-up call is needed. Callers get the whole scheme
 * table, but reach the names one at a time.
 */
#include "links/AppURLSchemes.h"

namespace orvix {

namespace {

// The apps of two independent developers whose identifiers carry a personal name.
constexpr char kExpenses[] = "com.tinyexpenses.expenses";
// The row that uses this text takes its address, which a constexpr array allows because the
// characters have static storage. The text is a lookup key in both tables, so after an edit here a
// lookup by the former text finds nothing.
constexpr char kBudgetFlow[] = "com.budgetflowapp.budgetflow";

// The members are bare pointers, so the text must outlive the row; string literals and the static
// arrays above do. Rows are filled by position and all three members have the same type, so the
// compiler would accept a row with two columns swapped.
struct AppRow {
    // The key of both tables, unique among the rows. QHash::insert() replaces the value of a key
    // it already holds, so a second row with the same identifier would silently hide the first. An
    // application with several identifiers has a row for each, as the two rows named "Photos"
    // show.
    const char* bundleId;
    const char* scheme;
    // Read as UTF-8 when the table is filled, so letters outside ASCII may be used. Names repeat
    // too, so a name cannot serve as a key.
    const char* name;
};

// One list for both tables, in the order they have always been listed.
constexpr AppRow kApps[] = {
    {"com.apple.AppStore", "itms-apps://", "App Store"},
    {"com.apple.iBooks", "ibooks://", "Books"},
    {"com.apple.calculator", "calc://", "Calculator"},
    {"com.apple.mobilecal", "calshow://", "Calendar"},
    {"com.apple.mobiletimer", "clock-alarm://", "Clock"},
    {"com.apple.facetime", "facetime://", "FaceTime"},
    {"com.apple.DocumentsApp", "shareddocuments://", "Files"},
    {"com.apple.findmy", "findmy://", "Find My"},
    {"com.apple.Health", "healthapp://", "Health"},
    {"com.apple.Home", "homekit://", "Home"},
    {"com.apple.mobilemail", "message://", "Mail"},
    {"com.apple.Maps", "maps://", "Maps"},
    {"com.apple.MobileSMS", "iChat://", "Messages"},
    {"com.apple.Music", "music://", "Music"},
    {"com.apple.music.classical", "audio-player-event://", "Apple Music Classical"},
    {"com.apple.news", "applenews://", "News"},
    {"com.apple.mobilenotes", "mobilenotes://", "Notes"},
    {"com.apple.mobilephone", "tel:", "Phone"},
    {"com.apple.mobileslideshow", "photos-redirect://", "Photos"},
    {"com.apple.Photos", "photos-navigation://open", "Photos"},
    {"com.apple.podcasts", "podcasts://", "Podcasts"},
    {"com.apple.reminders", "x-apple-reminder://", "Reminders"},
    {"com.apple.mobilesafari", "https://", "Safari"},
    {"com.apple.Preferences", "App-Prefs:", "Settings"},
    {"com.apple.shortcuts", "shortcuts://", "Shortcuts"},
    {"com.apple.stocks", "stocks://", "Stocks"},
    {"com.apple.tips", "tips://", "Tips"},
    {"com.apple.Translate", "translate://", "Translate"},
    {"com.apple.tv", "videos://", "TV"},
    {"com.apple.VoiceMemos", "voicememos://", "Voice Memos"},
    {"com.apple.Passbook", "shoebox://", "Wallet"},
    {"com.apple.Bridge", "itms-watch://", "Watch"},
    {"com.apple.weather", "weather://", "Weather"},
    {"com.google.chrome.ios", "googlechrome://", "Chrome"},
    {"com.google.Gmail", "googlegmail://", "Gmail"},
    {"com.google.Maps", "comgooglemaps://", "Google Maps"},
    {"com.google.Docs", "googledocs://", "Google Docs"},
    {"com.google.calendar", "googlecalendar://", "Google Calendar"},
    {"com.google.Dynamite", "googlechat://", "Google Chat"},
    {"com.google.android.apps.photos", "googlephotos://", "Google Photos"},
    {"com.google.hangouts", "com.google.hangouts://", "Hangouts"},
    {"com.google.ios.youtube", "youtube://", "YouTube"},
    {"com.burbn.instagram", "instagram://", "Instagram"},
    {"net.whatsapp.WhatsApp", "whatsapp://", "WhatsApp"},
    {"com.facebook.Facebook", "fb://", "Facebook"},
    {"com.facebook.Messenger", "fb-messenger://", "Messenger"},
    {"com.atebits.Tweetie2", "twitter://", "X"},
    {"com.linkedin.LinkedIn", "linkedin://", "LinkedIn"},
    {"com.pinterest.Pinterest", "pinterest://", "Pinterest"},
    {"com.reddit.Reddit", "reddit://", "Reddit"},
    {"com.spotify.client", "spotify://", "Spotify"},
    {"com.soundcloud.TouchApp", "soundcloud://", "SoundCloud"},
    {"au.com.shiftyjelly.pocketcasts", "pktc://open", "Pocket Casts"},
    {"com.amazon.Amazon", "amazon://", "Amazon"},
    {"com.ubercab.UberClient", "uber://", "Uber"},
    {"com.lyft.Lyft", "lyft://", "Lyft"},
    {"com.waze.iphone", "waze://", "Waze"},
    {"com.tinyspeck.slackmacgap", "slack://", "Slack"},
    {"com.netflix.Netflix", "nflx://", "Netflix"},
    {"com.hulu.plus", "hulu://", "Hulu"},
    {"com.amazon.aiv.AIVApp", "aiv://", "Prime Video"},
    {"com.openai.chat", "chatgpt://", "ChatGPT"},
    {"com.google.drive", "googledrive://", "Google Drive"},
    {"com.getdropbox.Dropbox", "dbapi-2://", "Dropbox"},
    {"com.microsoft.Office.Word", "ms-word://", "Microsoft Word"},
    {"com.microsoft.Office.Excel", "ms-excel://", "Microsoft Excel"},
    {"com.microsoft.Office.Powerpoint", "ms-powerpoint://", "Microsoft PowerPoint"},
    {"com.microsoft.skypeforiphone", "skype://", "Skype"},
    {"com.zoom.videomeetings", "zoomus://", "Zoom"},
    {"us.zoom.videomeetings", "zoomus://", "Zoom"},
    {"com.toyopagroup.picaboo", "snapchat://", "Snapchat"},
    {"co.vine.im", "vine://", "Vine"},
    {"com.tumblr.tumblr", "tumblr://", "Tumblr"},
    {"net.shinyfrog.bear-iOS", "bear://", "Bear"},
    {"md.obsidian", "obsidian://", "Obsidian"},
    {"com.microsoft.skype.teams", "msteams://", "Microsoft Teams"},
    {"ph.telegra.Telegraph", "tg://", "Telegram"},
    {"org.whispersystems.signal", "sgnl://", "Signal"},
    {"com.google.chat", "googlechat://", "Google Chat"},
    {"com.viber", "viber://", "Viber"},
    {"com.tencent.xin", "weixin://", "WeChat"},
    {"com.linecorp.Line", "line://", "LINE"},
    {"com.microsoft.Office.Outlook", "ms-outlook://", "Microsoft Outlook"},
    {"com.readdle.Spark", "readdle-spark://", "Spark"},
    {"com.edison.mail", "edisonmail://", "Edison Mail"},
    {"com.protonmail.protonmail", "protonmail://", "Proton Mail"},
    {"com.superhuman.mail", "superhuman://", "Superhuman"},
    {"com.fastmail.Fastmail", "fastmail://", "Fastmail"},
    {"com.moleskine.Timepage", "timepage://", "Moleskine Timepage"},
    {"com.culturedcode.ThingsTouch", "things://", "Things 3"},
    {"com.bloombuilt.dayone-ios", "dayone://", "Day One"},
    {"com.notion.id", "notion://", "Notion"},
    {"com.ideashower.ReadItLater5", "pocket://", "Pocket"},
    {kExpenses, "expenses://open", "Expenses"},
    {kBudgetFlow, "budgetflow-app://open", "Budget Flow"},
    {"com.evernote.Evernote", "evernote://", "Evernote"},
    {"com.shinyfrog.bear", "bear://", "Bear"},
    {"com.ulyssesapp.ios", "ulysses://", "Ulysses"},
    {"com.agiletortoise.Drafts5", "drafts://", "Drafts"},
    {"com.google.Gemini", "googlegemini://", "Gemini"},
    {"com.perplexity.perplexity", "perplexity://", "Perplexity"},
    {"com.anthropic.claude", "claude://", "Claude"},
    {"com.microsoft.bing", "bing://", "Microsoft Copilot"},
    {"com.duckduckgo.mobile.ios", "ddgQuickLink://", "DuckDuckGo"},
    {"com.hammerandchisel.discord", "discord://", "Discord"},
    {"com.medium.reader", "medium://", "Medium"},
    {"com.zhiliaoapp.musically", "tiktok://", "TikTok"},
    {"com.quora.quora", "quora://", "Quora"},
    {"com.atlassian.JiraMobile", "jira://", "Jira"},
    {"com.atlassian.Confluence.Mobile", "confluence://", "Confluence"},
    {"com.asana.Asana", "asana://", "Asana"},
    {"com.basecamp.bc3", "bc3://", "Basecamp"},
    {"com.monday.monday", "monday://", "monday.com"},
    {"com.linear", "linear://", "Linear"},
    {"com.logseq.logseq", "logseq://", "Logseq"},
    {"com.roamresearch.mobile", "roam://", "Roam Research"},
    {"com.readdle.PDFExpert", "pdfexpert://", "PDF Expert"},
    {"com.gingerlabs.Notability", "notability://", "Notability"},
    {"com.scrivener.ios", "scrivener://", "Scrivener"},
    {"com.nebo.nebo", "nebo://", "Nebo"},
    {"com.simpletexting.app", "simpletexting://", "SimpleTexting"},
    {"com.automattic.WordPress", "wordpress://", "WordPress"},
    {"com.ghost.ios", "ghost://", "Ghost"},
    {"com.substack.app", "substack://", "Substack"},
    {"com.mendeley.mobile", "mendeley://", "Mendeley"},
    {"com.zotero.zotero", "zotero://", "Zotero"},
    {"com.panic.Transmit", "transmit://", "Transmit"},
    {"com.workingcopyapp.WorkingCopy", "workingcopy://", "Working Copy"},
    {"com.coderunnerapp.ios", "coderunner://", "CodeRunner"},
    {"com.tophatch.concepts", "concepts://", "Concepts"},
    {"com.threema.Threema", "threema://", "Threema"},
    {"com.wire", "wire://", "Wire"},
    {"com.skiff.mail", "skiff://", "Skiff"},
    {"org.mozilla.ios.Firefox", "firefox://", "Firefox"},
    {"com.brave.ios.browser", "brave://", "Brave"},
    {"com.microsoft.msedge", "microsoft-edge://", "Microsoft Edge"},
    {"company.thebrowser.Browser", "arc://", "Arc Search"},
    {"com.apple.Pages", "pages://", "Pages"},
    {"com.apple.Numbers", "numbers://", "Numbers"},
    {"com.apple.Keynote", "keynote://", "Keynote"},
    {"com.goodnotesapp.x", "goodnotes://", "Goodnotes"},
    {"com.apple.freeform", "freeform://", "Freeform"},
    {"com.google.Keep", "googlekeep://", "Google Keep"},
    {"com.google.Sheets", "googlesheets://", "Google Sheets"},
    {"com.google.Slides", "googleslides://", "Google Slides"},
    {"com.google.Classroom", "googleclassroom://", "Google Classroom"},
    {"com.github.ios", "github://", "GitHub"},
    {"com.gitlab.gitlab", "gitlab://", "GitLab"},
    {"com.stackoverflow.StackOverflow", "stackoverflow://", "Stack Overflow"},
    {"com.replit.app", "replit://", "Replit"},
    {"com.termux.ios", "termux://", "Termux"},
    {"com.meta.threads", "threads://", "Threads"},
    {"xyz.blueskyweb.app", "bluesky://", "Bluesky"},
    {"org.joinmastodon.app", "mastodon://", "Mastodon"},
    {"com.devto.app", "devto://", "DEV"},
    {"com.hackernews.ycombinator", "hackernews://", "Hacker News"},
    {"com.hashnode.app", "hashnode://", "Hashnode"},
    {"com.google.meet", "meet://", "Google Meet"},
    {"com.google.chat.ios", "googlechat://", "Google Chat"},
    {"com.ringcentral.RingCentral", "ringcentral://", "RingCentral"},
    {"com.frontapp.front", "front://", "Front"},
    {"com.khanacademy.Khan-Academy", "khanacademy://", "Khan Academy"},
    {"com.coursera.app", "coursera://", "Coursera"},
    {"com.udemy.Udemy", "udemy://", "Udemy"},
    {"com.remnote.remnote", "remnote://", "RemNote"},
    {"com.notion.calendar", "notion-calendar://", "Notion Calendar"},
    {"io.readwise.read", "wiseread://open", "Reader"},
    {"com.salesforce.chatter", "salesforcechatter://", "Salesforce"},
    {"com.hubspot.HubSpot", "hubspot://", "HubSpot"},
    {"com.airtable.app", "airtable://", "Airtable"},
    {"com.typeform.app", "typeform://", "Typeform"},
    {"com.intercom.intercom", "intercom://", "Intercom"},
    {"com.crystalnix.ServerAuditor", "termius://", "Termius"},
    {"com.appliedphasor.secure-shellfish", "shellfish://", "Shellfish"},
};

// The argument is a pointer to member: it picks a column and is joined to a row only inside the
// loop. For "com.apple.mobilephone", &AppRow::scheme gives "tel:" and &AppRow::name gives "Phone".
// Running the same loop for both columns is what keeps the two sets of keys equal.
QHash<QString, QString> tableOf(const char* AppRow::*column)
{
    QHash<QString, QString> table;
    // There is at most one entry for each row, so this room spares the hash from growing and
    // rehashing during the loop.
    table.reserve(std::size(kApps));
    // Latin-1 and UTF-8 agree on the ASCII text the identifiers consist of; an identifier with
    // other letters would need fromUtf8(), as the value column has. QHash keeps no insertion
    // order, so the order of the rows cannot be seen through either table.
    for (const AppRow& row : kApps)
        table.insert(QString::fromLatin1(row.bundleId), QString::fromUtf8(row.*column));
    return table;
}

// Kept inside this file's unnamed namespace, so other code gets names only through
// appDisplayName().
const QHash<QString, QString>& appDisplayNames()
{
    // The language runs this initializer once, even when several threads arrive together; later
    // calls only return the reference. Filling on first use also avoids depending on the order in
    // which globals of different source files are set up.
    static const QHash<QString, QString> names = tableOf(&AppRow::name);
    return names;
}

} // namespace

// The reference is to a static object, so it can be kept without copying the table. It is const: a
// new application is added as a row in kApps, which gives it a name as well.
const QHash<QString, QString>& appURLSchemes()
{
    // Separate from the table of names, so a program that asks only for schemes never builds the
    // other one.
    static const QHash<QString, QString> schemes = tableOf(&AppRow::scheme);
    return schemes;
}

// A missing identifier and an unknown one give the same empty result, so a caller that must tell
// them apart has to test its argument first. The match is exact: "com.apple.mobilemail" gives
// "Mail", while "com.apple.MobileMail" gives nothing.
std::optional<QString> appDisplayName(const std::optional<QString>& bundleId)
{
    // Must come before the lookup, which dereferences the optional. An identifier that is present
    // but empty passes this test and then finds no row.
    if (!bundleId)
        return std::nullopt;
    // constFind() searches without inserting, unlike operator[] on a non-const hash, so unknown
    // identifiers leave the table as it was.
    const auto it = appDisplayNames().constFind(*bundleId);
    // Comparing with cend() from a second call is valid because both calls return the same static
    // hash; iterators of two different hashes could not be compared.
    if (it == appDisplayNames().cend())
        return std::nullopt;
    // The caller receives its own QString, not a reference into the table; Qt shares the
    // characters, so the copy is cheap.
    return *it;
}

} // namespace orvix
