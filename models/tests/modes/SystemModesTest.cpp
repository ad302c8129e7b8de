/*
 * Checks how system modes are recognised by name, described, sorted, freed, seeded and merged. The
 * first tests work on modes in memory. The seeding tests run on StoreFixture: they prepare a
 * store, call ensureSystemModes, deduplicateSystemModes or findOrCreateSystemMode, and mostly
 * reopen the file to see what was kept. Survivors are compared by id, since a reopened store hands
 * out other objects for the same records.
 */
#include "DefaultSettings.h"
#include "modes/ModeTestSupport.h"

using namespace modetest;
using Descriptor = SystemModeDescriptor;

namespace {

// Builds the mode in memory; nothing reaches a store until the caller inserts it. The default time
// is taken afresh at each call, so tests that depend on which mode is newer pass fixed days
// instead.
std::shared_ptr<TranscriptionMode> storedMode(QString name, std::optional<QString> kindRaw, bool isDefault,
    QDateTime modifiedAt = QDateTime::currentDateTimeUtc())
{
    auto mode = std::make_shared<TranscriptionMode>();
    mode->setName(std::move(name));
    mode->setKindRaw(std::move(kindRaw));
    mode->setIsDefault(isDefault);
    mode->setModifiedAt(std::move(modifiedAt));
    return mode;
}

// Noon UTC on a fixed day, so comparisons depend on the day number alone and not on the clock or
// time zone of the machine.
QDateTime marchDay(int day)
{
    return QDateTime(QDate(2026, 3, day), QTime(12, 0), Qt::UTC);
}

} // namespace

TEST(SystemModeNames, MatchByFoldedLettersAndNumbers)
{
    // Case, accents, spaces, punctuation and symbols do not count, so "MEETING-NOTES" and
    // "vibe\tcoding\n" still match. The rest must match as a whole: "Dictations" begins with a
    // known name and yet finds nothing. A name with no letters or numbers, such as " -!- ",
    // matches no mode.
    const struct {
        QString name;
        std::optional<Descriptor> expected;
    } cases[] = {
        {" voice ", Descriptor::dictation},
        {"Dictation", Descriptor::dictation},
        {"email writing!", Descriptor::email},
        {" e-mail ", Descriptor::email},
        {"Émail", Descriptor::email},
        {"EmailWriting", Descriptor::email},
        {"MEETING-NOTES", Descriptor::meeting},
        {"Notes", Descriptor::notes},
        {"Prompt improver", Descriptor::promptImprover},
        {"vibe\tcoding\n", Descriptor::vibeCoding},
        {"Document  Writing 📝", Descriptor::documentWriting},
        {"Dictations", std::nullopt},
        {"Meetings", std::nullopt},
        {"", std::nullopt},
        {" -!- ", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TranscriptionMode::systemModeDescriptor(c.name), c.expected) << c.name.toStdString();

    EXPECT_EQ(TranscriptionMode::canonicalSystemModeName("meeting notes"), "Meeting");
    EXPECT_FALSE(TranscriptionMode::canonicalSystemModeName("Standup"));
    EXPECT_TRUE(TranscriptionMode::isDictationSystemModeName("Voice"));
    EXPECT_FALSE(TranscriptionMode::isDictationSystemModeName("Notes"));
    // The raw value is a different key from the canonical name and is not folded:
    // "documentWriting" is found, while the display name "Dictation" is refused.
    EXPECT_EQ(Descriptor::fromRawValue(u"documentWriting"), Descriptor::documentWriting);
    EXPECT_FALSE(Descriptor::fromRawValue(u"Dictation"));
}

TEST(SystemModeNames, DescriptionBelongsToSystemModesOnly)
{
    EXPECT_EQ(TranscriptionMode::defaultModeDescriptions().size(), 7);
    EXPECT_EQ(TranscriptionMode::defaultModeNames(),
        (QSet<QString>{
            "Dictation", "Notes", "Email", "Document Writing", "Vibe Coding", "Prompt Improver", "Meeting"}));
    // The name alone is not enough. A mode of kind "user" gets no description even when it is
    // called "Dictation", while one with no kind but the default flag set still counts as a system
    // mode. A system mode whose name fits no descriptor has none either.
    EXPECT_FALSE(storedMode("Dictation", "user", false)->description());
    EXPECT_EQ(storedMode("Dictation", "system", false)->description(),
        "General purpose transcription with standard formatting");
    EXPECT_EQ(storedMode("voice", std::nullopt, true)->description(),
        "General purpose transcription with standard formatting");
    EXPECT_FALSE(storedMode("Standup", "system", false)->description());
}

TEST(SystemModeNames, ModeOrdering)
{
    auto used = [](QString name, std::optional<QDateTime> lastUsed) {
        auto mode = storedMode(std::move(name), "user", false);
        mode->setLastUsed(std::move(lastUsed));
        return mode;
    };
    // Used modes come first, latest use leading, so Zed (10 March) precedes Alpha (3 March). Among
    // the unused, a dictation name leads: "Voice" comes before "Email" although V sorts after E.
    // The others follow by name with capitals before small letters, which puts "email" last.
    const auto yesterday = used("Zed", marchDay(10)), lastWeek = used("Alpha", marchDay(3));
    const auto dictation = used("Voice", std::nullopt), email = used("Email", std::nullopt),
               notes = used("Notes", std::nullopt), lowerEmail = used("email", std::nullopt);
    QList<std::shared_ptr<TranscriptionMode>> list{lowerEmail, notes, lastWeek, email, dictation, yesterday};
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return *a < *b; });
    EXPECT_EQ(list, (QList{yesterday, lastWeek, dictation, email, notes, lowerEmail}));

    // With equal last use neither mode is less than the other, although the names "A" and "Zed"
    // differ. Names decide between unused modes, not between modes used at the same moment.
    const auto sameDay = used("A", marchDay(10));
    EXPECT_FALSE(*yesterday < *sameDay);
    EXPECT_FALSE(*sameDay < *yesterday);
}

// A built-in mode made outside any store is freed with its tools once its
// last holder lets go; a tool kept on its own no longer names the mode.
TEST(SystemModeLifetime, ModeAndToolsAreFreedWithTheirLastHolder)
{
    for (const auto& row : SystemModeDescriptor::table) {
        SCOPED_TRACE(row.canonicalName.toString().toStdString());
        std::weak_ptr<TranscriptionMode> mode;
        std::shared_ptr<ToolDefinition> keptTool;
        QList<std::weak_ptr<ToolDefinition>> tools;
        {
            // This is the one strong holder of the mode, and it ends with the inner block. The
            // tools' link back to the mode must not own it, or mode and tools would keep each
            // other alive and the weak pointers below would not expire.
            const auto made = TranscriptionMode::systemMode(row.value);
            mode = made;
            for (const auto& t : made->toolDefinitions()) {
                EXPECT_EQ(t->transcriptionMode(), made);
                tools.append(t);
            }
            // One tool is held past the block to show that a surviving tool does not keep its mode
            // alive. Descriptors whose mode has no tools skip this part.
            if (!made->toolDefinitions().isEmpty())
                keptTool = made->toolDefinitions().first();
        }
        EXPECT_TRUE(mode.expired());
        for (const auto& t : std::as_const(tools))
            EXPECT_TRUE(t.expired() || t.lock() == keptTool);
        if (keptTool)
            EXPECT_EQ(keptTool->transcriptionMode(), nullptr);
    }
    // The returned pointer is a temporary that dies at the end of this statement, so the weak
    // pointer must already be empty on the next line.
    const std::weak_ptr<TranscriptionMode> fallback = TranscriptionMode::voiceMode();
    EXPECT_TRUE(fallback.expired());
}

using SystemModeSeeding = StoreFixture;

TEST_F(SystemModeSeeding, FirstLaunchSeedsOnceAndAgainCreatesNothing)
{
    const QList<Descriptor> launch{Descriptor::dictation, Descriptor::email, Descriptor::notes, Descriptor::meeting};
    int saves = 0;
    // Counts the saves of this container only; reopen() destroys it and the connection with it.
    // Seeding all four modes must come down to a single save.
    QObject::connect(container.get(), &store::ModelContainer::didSave, [&](const auto&) { ++saves; });

    const auto seeded = TranscriptionMode::ensureSystemModes(launch, context());
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(seeded.size(), 4);
    EXPECT_EQ(seeded.value(Descriptor::meeting)->name(), "Meeting");
    EXPECT_TRUE(seeded.value(Descriptor::meeting)->identifySpeakers());

    auto& reopened = reopen();
    const auto again = TranscriptionMode::ensureSystemModes(launch, reopened);
    EXPECT_EQ(modes().size(), 4);
    EXPECT_EQ(toolCount(), 3); // Email, Notes and Meeting carry one tool each
    for (Descriptor d : launch)
        EXPECT_EQ(again.value(d)->id(), seeded.value(d)->id());
    // The second run must find the stored modes and leave no pending change behind, not merely end
    // up with the same count.
    EXPECT_FALSE(reopened.hasChanges());
}

TEST_F(SystemModeSeeding, DuplicatesMergeIntoTheMostRecentlyModified)
{
    // The two dates pull in opposite directions: a was modified later (20 March against 5), b was
    // used later (25 March). Modification picks the survivor, so a stays and keeps its own icon,
    // but it takes over b's last use and b's transcripts.
    auto a = storedMode("Dictation", "system", true, marchDay(20));
    a->setIcon("waveform");
    auto b = storedMode("voice", "system", true, marchDay(5));
    b->setLastUsed(marchDay(25));
    b->setIcon("mic");
    b->setToolDefinitions({tool("B's tool")});
    context().insert(a);
    context().insert(b);
    // The transcripts hang on the mode that will be removed, so all 12 must be moved to the
    // survivor rather than be lost with b.
    for (int i = 0; i < 12; ++i) {
        auto transcript = Transcript::make(
            {.audioRecording = nullptr, .transcriptionMode = b, .text = QString::number(i)}, test::defaultSettings());
        context().insert(transcript);
    }
    context().save();

    // Connected after the save above, so the count covers the merge alone.
    int saves = 0;
    QObject::connect(container.get(), &store::ModelContainer::didSave, [&](const auto&) { ++saves; });
    const auto result = TranscriptionMode::deduplicateSystemModes(context());
    EXPECT_EQ(saves, 1);
    ASSERT_EQ(result.size(), 1);
    EXPECT_EQ(result.value(Descriptor::dictation)->id(), a->id());

    auto& reopened = reopen();
    const auto left = reopened.fetch<TranscriptionMode>();
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left.first()->id(), a->id());
    EXPECT_EQ(left.first()->icon(), "waveform");
    EXPECT_EQ(left.first()->lastUsed(), marchDay(25));
    EXPECT_EQ(left.first()->transcripts().size(), 12);
    EXPECT_EQ(reopened.fetchCount<ToolDefinition>(), 0); // B's tool went with B
    EXPECT_EQ(reopened.fetchCount<Transcript>(), 12);
}

TEST_F(SystemModeSeeding, SurvivorTieBreaksAndRepairs)
{
    // Equal modification times: the later use wins; no use loses to any use.
    auto unused = storedMode("Notes", std::nullopt, true, marchDay(9));
    // Beyond winning the tie, this mode needs repair: its name "NOTES" and kind "smart" must
    // become "Notes" and "system".
    auto used = storedMode("NOTES", "smart", true, marchDay(9));
    used->setLastUsed(marchDay(1));
    // Not system modes: left alone whatever their names.
    auto userDictation = storedMode("Dictation", "user", false);
    auto summarizer = storedMode("Email", "summarizer", false);
    // A system mode whose name matches no descriptor is left alone too.
    auto stray = storedMode("Standup", "system", true);
    // Has no duplicate to merge with, yet it is still renamed to "Email" and given kind "system",
    // so repair does not depend on a merge.
    auto emailWriting = storedMode("Email Writing", "smart", true);
    for (const auto& m : {unused, used, userDictation, summarizer, stray, emailWriting})
        context().insert(m);
    context().save();

    const auto result = TranscriptionMode::deduplicateSystemModes(context());
    EXPECT_EQ(result.size(), 2);
    EXPECT_EQ(result.value(Descriptor::notes)->id(), used->id());
    EXPECT_EQ(used->name(), "Notes");
    EXPECT_EQ(used->kindRaw(), "system");
    EXPECT_EQ(result.value(Descriptor::email)->id(), emailWriting->id());
    EXPECT_EQ(emailWriting->name(), "Email");
    EXPECT_EQ(emailWriting->kindRaw(), "system");

    auto& reopened = reopen();
    QStringList names;
    for (const auto& m : reopened.fetch<TranscriptionMode>())
        names.append(m->name() + "/" + m->kindRaw().value_or("-"));
    // Sorted so that the comparison does not depend on the order in which the store returns the
    // modes.
    names.sort();
    EXPECT_EQ(
        names, (QStringList{"Dictation/user", "Email/summarizer", "Email/system", "Notes/system", "Standup/system"}));

    // Seeding dictation beside the user's own "Dictation" creates a system one.
    TranscriptionMode::ensureSystemModes({Descriptor::dictation}, reopened);
    EXPECT_EQ(reopened.fetchCount<TranscriptionMode>(), 6);
}

TEST_F(SystemModeSeeding, AbsentKindStaysAbsentAndToolsAreNormalised)
{
    auto notes = storedMode("Notes", std::nullopt, true);
    const auto kept = tool("Kept", "Tidy", 1);
    // Has the lowest order, 0, but its kind is generateTitle, so it is dropped first. Of the
    // remaining two, order 1 beats order 2 and "Kept" stays.
    const auto title = tool("Title", "Title it", 0, configurationOfKind("generateTitle"));
    const auto second = tool("Second", "Also", 2);
    notes->setToolDefinitions({title, kept, second});
    context().insert(notes);
    context().save();

    TranscriptionMode::deduplicateSystemModes(context());
    EXPECT_FALSE(notes->kindRaw());
    EXPECT_EQ(notes->toolDefinitions(), (TranscriptionMode::ToolList{kept}));
    // Tools that left the list do not linger as loose records.
    EXPECT_EQ(reopen().fetchCount<ToolDefinition>(), 1);
}

TEST_F(SystemModeSeeding, FindOrCreateMakesTheMissingMode)
{
    const auto document = TranscriptionMode::findOrCreateSystemMode(Descriptor::documentWriting, context());
    EXPECT_EQ(document->name(), "Document Writing");
    // The call has saved the new mode itself, which is why the next lookup, in a reopened store,
    // can find the same id.
    EXPECT_FALSE(context().hasChanges());
    EXPECT_EQ(TranscriptionMode::findOrCreateSystemMode(Descriptor::documentWriting, reopen())->id(), document->id());
    EXPECT_EQ(modes().size(), 1);
}
