/*
 * Turns the stored meeting types and ignored apps into rows for QML and writes edits back through
 * the settings. Reads of the types share one cache, filled on first use and dropped by the
 * settings observer, so a write made here shows in the list only through that notification. Row
 * numbers from QML are resolved against the name-sorted list, while writes load the stored list
 * again and match by id. An edit starts with a present call, which loads the editor and raises a
 * flag, and ends when a successful save or a cancel lowers it.
 */
#include "meetings/MeetingSettingsTemplatesHost.h"

#include "InstalledApplications.h"
#include "UnicodeText.h"
#include "constants/ApplicationIdentifiers.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"

#include <QUrl>

#include <algorithm>
#include <numeric>

namespace orvix {

namespace {

QString generalMeetingTypeId()
{
    return MeetingTypePalette::generalMeetingType().id;
}

} // namespace

MeetingSettingsTemplatesHost::Configuration MeetingSettingsTemplatesHost::Configuration::meetingSettingsPage()
{
    // Empty braces keep the defaults declared in the struct, such as a padding of 20 and no
    // external header.
    return {};
}

MeetingSettingsTemplatesHost::Configuration MeetingSettingsTemplatesHost::Configuration::meetingModeSection()
{
    // Designated initializers have to follow the order in which the struct declares its fields, so
    // a reordering there must be repeated here.
    return {.usesScrollView = false,
        .showsAutomaticMeetingDetection = false,
        .showsTemplatesHeader = false,
        .showsTemplatesListContainer = true,
        .templatesContentPadding = 0,
        .wrapsTemplatesInCard = false,
        .showsBackgroundMaterial = false,
        .externalHeader = ExternalHeader{.title = QStringLiteral("Meeting Templates"),
            .systemImage = QStringLiteral("person.2.wave.2"),
            .description = QStringLiteral("Meeting mode uses meeting templates to control note structure and "
                                          "automatic meeting detection. Manage those templates here instead of "
                                          "editing a single output prompt."),
            .showsAddTemplateButton = true}};
}

MeetingSettingsTemplatesHost::MeetingSettingsTemplatesHost(
    Settings& settings, const InstalledApplications& applications, Configuration configuration, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_applications(applications)
    , m_configuration(std::move(configuration))
{
    m_settings.observe(SettingsKeys::meetingTypes, this,
        [this](const QList<MeetingTypeDefinition>&, const std::optional<QList<MeetingTypeDefinition>>&) {
            // The cache goes before the signal: a directly connected reader asks for the rows
            // during the emit and would otherwise get the old ones.
            m_read.reset();
            emit meetingTypesChanged();
        });
    // This setting and the ignored apps are read from the settings on each call, so their
    // observers have no cache to drop.
    m_settings.observe(SettingsKeys::automaticMeetingDetection, this,
        [this](bool, const std::optional<bool>&) { emit automaticMeetingDetectionChanged(); });
    m_settings.observe(SettingsKeys::automaticMeetingDetectionIgnoredBundleIDs, this,
        [this](const QStringList&, const std::optional<QStringList>&) { emit ignoredAppsChanged(); });
}

QVariantMap MeetingSettingsTemplatesHost::configurationMap() const
{
    QVariantMap map{{QStringLiteral("usesScrollView"), m_configuration.usesScrollView},
        {QStringLiteral("showsAutomaticMeetingDetection"), m_configuration.showsAutomaticMeetingDetection},
        {QStringLiteral("showsTemplatesHeader"), m_configuration.showsTemplatesHeader},
        {QStringLiteral("showsTemplatesListContainer"), m_configuration.showsTemplatesListContainer},
        {QStringLiteral("templatesContentPadding"), m_configuration.templatesContentPadding},
        {QStringLiteral("wrapsTemplatesInCard"), m_configuration.wrapsTemplatesInCard},
        {QStringLiteral("showsBackgroundMaterial"), m_configuration.showsBackgroundMaterial}};
    // Without a header the key is left out altogether, so QML reads undefined rather than an empty
    // map.
    if (const auto& header = m_configuration.externalHeader) {
        map.insert(QStringLiteral("externalHeader"),
            QVariantMap{{QStringLiteral("title"), header->title}, {QStringLiteral("systemImage"), header->systemImage},
                {QStringLiteral("description"), header->description},
                {QStringLiteral("showsAddTemplateButton"), header->showsAddTemplateButton}});
    }
    return map;
}

// The reference points into the cache and is dead once the observer resets it, so callers copy out
// the list they need instead of holding on to it.
const MeetingSettingsTemplatesHost::ReadTypes& MeetingSettingsTemplatesHost::readTypes() const
{
    if (!m_read) {
        ReadTypes read;
        read.displayed = meetingTypesIncludingGeneral(m_settings.value(SettingsKeys::meetingTypes));
        read.sorted = sortedByName(read.displayed);
        // Rows are built from the sorted list, which keeps a row's index in QML equal to the
        // position that sortedType looks up.
        for (const MeetingTypeDefinition& type : std::as_const(read.sorted)) {
            read.rows.append(QVariantMap{{QStringLiteral("id"), type.id}, {QStringLiteral("name"), type.name},
                {QStringLiteral("icon"), type.icon}, {QStringLiteral("description"), type.description},
                {QStringLiteral("showsDescription"), !unicode::trimmed(type.description).isEmpty()},
                {QStringLiteral("subtitle"), subtitle(type)}, {QStringLiteral("canDelete"), canDeleteTemplate(type)}});
        }
        m_read = std::move(read);
    }
    return *m_read;
}

QList<MeetingTypeDefinition> MeetingSettingsTemplatesHost::displayedMeetingTypes() const
{
    return readTypes().displayed;
}

QList<MeetingTypeDefinition> MeetingSettingsTemplatesHost::sortedMeetingTypes() const
{
    return readTypes().sorted;
}

QList<MeetingTypeDefinition> MeetingSettingsTemplatesHost::sortedByName(const QList<MeetingTypeDefinition>& types)
{
    // Positions are sorted rather than the records, which are costly to move.
    QList<qsizetype> order(types.size());
    // For the names beta, Alpha, alpha the positions 0, 1, 2 become 1, 2, 0: the two that differ
    // only in case compare equal, and the stable sort leaves them in their incoming order.
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        return unicode::localizedCaseInsensitiveCompare(types.at(a).name, types.at(b).name) < 0;
    });
    QList<MeetingTypeDefinition> sorted;
    sorted.reserve(types.size());
    for (qsizetype position : order)
        sorted.append(types.at(position));
    return sorted;
}

QString MeetingSettingsTemplatesHost::subtitle(const MeetingTypeDefinition& type)
{
    // A null pointer here means the template is not a structured one.
    const MeetingStructuredTemplate* structured = type.template_.structuredValue();
    if (!structured)
        return QStringLiteral("Custom prompt");
    QStringList titles;
    for (const MeetingTemplateSection& section : structured->enabledSections())
        titles.append(section.title);
    // With no section enabled the join would be an empty string, so a fixed text stands in.
    return titles.isEmpty() ? QStringLiteral("Structured template") : titles.join(QStringLiteral(" \u2022 "));
}

QVariantList MeetingSettingsTemplatesHost::meetingTypeRows() const
{
    return readTypes().rows;
}

QString MeetingSettingsTemplatesHost::duplicateTemplateName(const QString& name) const
{
    QString base = unicode::trimmed(name);
    if (base.isEmpty())
        base = QStringLiteral("Untitled Template");
    QStringList taken;
    for (const MeetingTypeDefinition& type : displayedMeetingTypes())
        taken.append(type.name);
    // Numbering starts at 2 because the plain copy counts as the first. With "Standup Copy" and
    // "Standup Copy 2" taken, "Standup" gives "Standup Copy 3". The loop ends because the list of
    // taken names is finite.
    QString candidate = base + QStringLiteral(" Copy");
    for (int counter = 2; taken.contains(candidate); ++counter)
        candidate = base + QStringLiteral(" Copy ") + QString::number(counter);
    return candidate;
}

bool MeetingSettingsTemplatesHost::automaticMeetingDetection() const
{
    return m_settings.value(SettingsKeys::automaticMeetingDetection);
}

void MeetingSettingsTemplatesHost::setAutomaticMeetingDetection(bool on)
{
    // Setting the value it already has writes nothing, so a control echoing the current state back
    // causes no settings change.
    if (on != automaticMeetingDetection())
        m_settings.setValue(SettingsKeys::automaticMeetingDetection, on);
}

QStringList MeetingSettingsTemplatesHost::sortedIgnoredBundleIDs() const
{
    QStringList ids = m_settings.value(SettingsKeys::automaticMeetingDetectionIgnoredBundleIDs);
    // Display names are looked up once per identifier beforehand, as the comparison runs many
    // times during the sort.
    QHash<QString, QString> names;
    for (const QString& id : ids)
        names.insert(id, ApplicationIdentifiers::displayName(id));
    std::stable_sort(ids.begin(), ids.end(), [&](const QString& a, const QString& b) {
        return unicode::localizedCaseInsensitiveCompare(names.value(a), names.value(b)) < 0;
    });
    return ids;
}

QVariantList MeetingSettingsTemplatesHost::ignoredAppRows() const
{
    QVariantList rows;
    for (const QString& id : sortedIgnoredBundleIDs()) {
        // An app without an icon still gets its row, only with an empty source.
        const std::optional<QString> icon = ApplicationIdentifiers::appIcon(id, m_applications);
        rows.append(QVariantMap{{QStringLiteral("bundleIdentifier"), id},
            {QStringLiteral("displayName"), ApplicationIdentifiers::displayName(id)},
            {QStringLiteral("iconSource"), icon ? QUrl::fromLocalFile(*icon).toString() : QString()}});
    }
    return rows;
}

void MeetingSettingsTemplatesHost::removeIgnoredBundleID(const QString& bundleIdentifier)
{
    QStringList ids = m_settings.value(SettingsKeys::automaticMeetingDetectionIgnoredBundleIDs);
    // An identifier that is not in the list leaves the settings untouched.
    if (ids.removeAll(bundleIdentifier) > 0)
        m_settings.setValue(SettingsKeys::automaticMeetingDetectionIgnoredBundleIDs, ids);
}

std::optional<MeetingTypeDefinition> MeetingSettingsTemplatesHost::sortedType(int row) const
{
    // Row 0 is the first type by name, not the first one stored. The bounds check covers a row
    // number that QML kept from a longer list.
    const QList<MeetingTypeDefinition> types = sortedMeetingTypes();
    if (row < 0 || row >= types.size())
        return std::nullopt;
    return types.at(row);
}

void MeetingSettingsTemplatesHost::present(MeetingTemplateEditorDraft draft)
{
    QStringList otherNames;
    for (const MeetingTypeDefinition& type : displayedMeetingTypes()) {
        // The type being edited is left out, so keeping its own name is no clash. A draft without
        // an id belongs to no listed type, and every name counts against it.
        if (!draft.id || type.id != *draft.id)
            otherNames.append(type.name);
    }
    // The draft is loaded before the flag is raised, so whatever opens on the signal finds the new
    // content. If the editor is already presented, the draft is replaced and no signal follows.
    m_editor.load(std::move(draft), otherNames);
    setEditorPresented(true);
}

void MeetingSettingsTemplatesHost::setEditorPresented(bool presented)
{
    if (presented == m_isEditorPresented)
        return;
    m_isEditorPresented = presented;
    emit isEditorPresentedChanged();
}

void MeetingSettingsTemplatesHost::presentNewTemplateEditor()
{
    present(MeetingTemplateEditorDraft::blank());
}

void MeetingSettingsTemplatesHost::presentTemplateEditor(int row)
{
    if (const std::optional<MeetingTypeDefinition> type = sortedType(row))
        present(MeetingTemplateEditorDraft::fromMeetingType(*type));
}

void MeetingSettingsTemplatesHost::presentDuplicateTemplateEditor(int row)
{
    const std::optional<MeetingTypeDefinition> type = sortedType(row);
    if (!type)
        return;
    MeetingTemplateEditorDraft draft = MeetingTemplateEditorDraft::fromMeetingType(*type);
    // Dropping the id separates the copy from its source: present then counts the source's name as
    // taken too. This has to happen before the draft is handed over.
    draft.id.reset();
    draft.name = duplicateTemplateName(type->name);
    present(std::move(draft));
}

bool MeetingSettingsTemplatesHost::canDeleteTemplate(const MeetingTypeDefinition& type)
{
    // The test is on the id, so General stays protected even under another name.
    return type.id != generalMeetingTypeId();
}

bool MeetingSettingsTemplatesHost::canDeleteTemplate(int row) const
{
    const std::optional<MeetingTypeDefinition> type = sortedType(row);
    return type && canDeleteTemplate(*type);
}

void MeetingSettingsTemplatesHost::deleteTemplate(const MeetingTypeDefinition& type)
{
    if (!canDeleteTemplate(type))
        return;
    // Starting from the stored list rather than the displayed one avoids writing out a General
    // entry that was added only for display.
    QList<MeetingTypeDefinition> stored = m_settings.value(SettingsKeys::meetingTypes);
    const auto removed = stored.removeIf([&](const MeetingTypeDefinition& entry) { return entry.id == type.id; });
    if (removed > 0)
        m_settings.setValue(SettingsKeys::meetingTypes, stored);
}

void MeetingSettingsTemplatesHost::deleteTemplate(int row)
{
    // sortedType hands back a copy, so the type stays valid while the write inside the other
    // overload resets the cache.
    if (const std::optional<MeetingTypeDefinition> type = sortedType(row))
        deleteTemplate(*type);
}

bool MeetingSettingsTemplatesHost::saveEditorDraft()
{
    // Both refusals come before the settings are touched: a name that is taken, and a draft that
    // yields no definition.
    if (m_editor.isNameTaken())
        return false;
    const std::optional<MeetingTypeDefinition> definition = m_editor.draft().meetingTypeDefinition();
    if (!definition)
        return false;
    QList<MeetingTypeDefinition> stored = m_settings.value(SettingsKeys::meetingTypes);
    const auto same = std::find_if(
        stored.begin(), stored.end(), [&](const MeetingTypeDefinition& entry) { return entry.id == definition->id; });
    // An edited type keeps its stored place: with A, B, C stored, saving B leaves that order as it
    // is. An id not found in the list goes to the end.
    if (same != stored.end())
        *same = *definition;
    else
        stored.append(*definition);
    m_settings.setValue(SettingsKeys::meetingTypes, stored);
    setEditorPresented(false);
    return true;
}

void MeetingSettingsTemplatesHost::cancelEditor()
{
    // The abandoned draft stays in the editor object until the next present call loads over it.
    setEditorPresented(false);
}

} // namespace orvix
