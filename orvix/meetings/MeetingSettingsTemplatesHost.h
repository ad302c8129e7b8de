#pragma once

#include "meetings/MeetingTemplateEditor.h"
#include "meetings/MeetingTypeDefinition.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace orvix {

class InstalledApplications;
class Settings;

// The meeting types and meeting detection as the settings page (and the meeting-mode section of the mode editor)
// show them. It alone writes the three settings "meetingTypes" (always the whole list),
// "automaticMeetingDetection" and "automaticMeetingDetectionIgnoredBundleIDs", and follows their changes made
// anywhere else. Adding, editing and duplicating load a draft into the editor and present it; nothing is stored
// until Save. Main thread only.
class MeetingSettingsTemplatesHost : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the library's assembly makes it")
    // Which regions the host shows: usesScrollView, showsAutomaticMeetingDetection, showsTemplatesHeader,
    // showsTemplatesListContainer, templatesContentPadding, wrapsTemplatesInCard, showsBackgroundMaterial and
    // externalHeader (a map of title, systemImage, description, showsAddTemplateButton; absent: none).
    Q_PROPERTY(QVariantMap configuration READ configurationMap CONSTANT)
    // The rows, in display order: id, name, icon, description, showsDescription, subtitle, canDelete.
    Q_PROPERTY(QVariantList meetingTypes READ meetingTypeRows NOTIFY meetingTypesChanged)
    Q_PROPERTY(bool automaticMeetingDetection READ automaticMeetingDetection WRITE setAutomaticMeetingDetection NOTIFY
            automaticMeetingDetectionChanged)
    // The ignored apps by display name: bundleIdentifier, displayName, iconSource (a file URL, or empty for the
    // placeholder).
    Q_PROPERTY(QVariantList ignoredApps READ ignoredAppRows NOTIFY ignoredAppsChanged)
    Q_PROPERTY(bool isEditorPresented READ isEditorPresented NOTIFY isEditorPresentedChanged)
    Q_PROPERTY(orvix::MeetingTemplateEditor* editor READ editor CONSTANT)
public:
    struct ExternalHeader {
        QString title;
        QString systemImage;
        QString description;
        bool showsAddTemplateButton = true;
    };
    struct Configuration {
        bool usesScrollView = true;
        bool showsAutomaticMeetingDetection = true;
        bool showsTemplatesHeader = true;
        bool showsTemplatesListContainer = true;
        double templatesContentPadding = 20;
        bool wrapsTemplatesInCard = false;
        bool showsBackgroundMaterial = true;
        std::optional<ExternalHeader> externalHeader;

        // The meeting settings page.
        static Configuration meetingSettingsPage();
        // The meeting-mode section of the transcription mode editor.
        static Configuration meetingModeSection();
    };

    MeetingSettingsTemplatesHost(Settings& settings, const InstalledApplications& applications,
        Configuration configuration = Configuration::meetingSettingsPage(), QObject* parent = nullptr);

    const Configuration& configuration() const { return m_configuration; }
    QVariantMap configurationMap() const;

    // The stored types with General in front when none has its id.
    QList<MeetingTypeDefinition> displayedMeetingTypes() const;
    // The displayed types sorted by name (localized, ignoring case, stable).
    QList<MeetingTypeDefinition> sortedMeetingTypes() const;
    QVariantList meetingTypeRows() const;
    // "Custom prompt"; the enabled sections' titles joined by " • "; else "Structured template".
    static QString subtitle(const MeetingTypeDefinition& type);
    // The name a duplicate of a type called `name` is offered: "<name> Copy", else "<name> Copy 2", 3…
    QString duplicateTemplateName(const QString& name) const;

    bool automaticMeetingDetection() const;
    void setAutomaticMeetingDetection(bool on);

    // The stored identifiers sorted by display name (localized, ignoring case, stable).
    QStringList sortedIgnoredBundleIDs() const;
    QVariantList ignoredAppRows() const;
    // Removes every copy of the identifier.
    Q_INVOKABLE void removeIgnoredBundleID(const QString& bundleIdentifier);

    bool isEditorPresented() const { return m_isEditorPresented; }
    MeetingTemplateEditor* editor() { return &m_editor; }

    // The row arguments are positions in `meetingTypes` (display order); a stale one does nothing.
    Q_INVOKABLE void presentNewTemplateEditor();
    Q_INVOKABLE void presentTemplateEditor(int row);
    Q_INVOKABLE void presentDuplicateTemplateEditor(int row);
    Q_INVOKABLE bool canDeleteTemplate(int row) const;
    Q_INVOKABLE void deleteTemplate(int row);
    static bool canDeleteTemplate(const MeetingTypeDefinition& type);
    // Removes every stored type with the type's id, unless it is General.
    void deleteTemplate(const MeetingTypeDefinition& type);
    // Stores the editor's draft (replacing the first type with its id, else appending) and closes the editor;
    // false, with nothing written and the editor left open, for a draft whose Save is disabled.
    Q_INVOKABLE bool saveEditorDraft();
    Q_INVOKABLE void cancelEditor();

signals:
    void meetingTypesChanged();
    void automaticMeetingDetectionChanged();
    void ignoredAppsChanged();
    void isEditorPresentedChanged();

private:
    void present(MeetingTemplateEditorDraft draft);
    void setEditorPresented(bool presented);
    std::optional<MeetingTypeDefinition> sortedType(int row) const;
    static QList<MeetingTypeDefinition> sortedByName(const QList<MeetingTypeDefinition>& types);

    // The types as decoded from the settings, sorted and as rows. The list's QML reads `meetingTypes` again for
    // each row it makes (a list of maps is handed over anew on each read): decoding a hundred types each time
    // cost the page most of its first frame. Kept until the settings say the key changed.
    struct ReadTypes {
        QList<MeetingTypeDefinition> displayed;
        QList<MeetingTypeDefinition> sorted;
        QVariantList rows;
    };
    const ReadTypes& readTypes() const;

    Settings& m_settings;
    const InstalledApplications& m_applications;
    Configuration m_configuration;
    MeetingTemplateEditor m_editor;
    bool m_isEditorPresented = false;
    mutable std::optional<ReadTypes> m_read;
};

} // namespace orvix
