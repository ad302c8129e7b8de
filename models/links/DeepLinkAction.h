#pragma once

#include "RawEnum.h"

#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>
#include <variant>

// Links of the application's own scheme: the parsed form, the parser, the
// builder and the rule by which a mode named in a link finds its mode.
//
// Links are built with "orvix-dev" in development builds (the application's
// bundle identifier contains ".dev") and "orvix" otherwise; both schemes are
// accepted when parsing, in every build.

namespace orvix {

// "orvix-dev" when the bundle identifier contains ".dev", else "orvix".
QString orvixURLScheme(QStringView bundleIdentifier);
// The scheme of this build.
QString orvixURLScheme();

class DeepLinkAction {
public:
    struct PromptEditorParameters {
        std::optional<QString> promptId;
        bool operator==(const PromptEditorParameters&) const = default;
    };
    struct SettingsParameters {
        std::optional<QString> section;
        bool operator==(const SettingsParameters&) const = default;
    };
    struct PromptResultsParameters {
        std::optional<QString> resultId;
        bool operator==(const PromptResultsParameters&) const = default;
    };
    struct LoginCallbackParameters {
        std::optional<QString> token;
        std::optional<QString> error;
        bool operator==(const LoginCallbackParameters&) const = default;
    };
    struct TranscriptionModesParameters {
        std::optional<QString> modeId;
        bool operator==(const TranscriptionModesParameters&) const = default;
    };
    struct TranscriptionDetailParameters {
        std::optional<QString> transcriptionId;
        bool operator==(const TranscriptionDetailParameters&) const = default;
    };
    struct StartDictationParameters {
        std::optional<QString> originAppBundleId{};
        std::optional<QString> modeId{};
        std::optional<QString> modeName{};
        bool autoStop = false;
        std::optional<QString> selectedText{};
        // Carried unchecked: the raw value of a dictation initiation source, a language identifier.
        std::optional<QString> initiationSource{};
        std::optional<QString> language{};
        bool operator==(const StartDictationParameters&) const = default;

        // False without a mode name.
        bool matchesModeName(const QString& candidate) const;
        // The first element whose name matches; nothing without a mode name.
        template <class Range, class Name>
        auto findModeByName(const Range& candidates, Name name) const
            -> const std::remove_cvref_t<decltype(*std::begin(candidates))>*
        {
            if (!modeName)
                return nullptr;
            for (const auto& candidate : candidates) {
                if (matchesModeName(std::invoke(name, candidate)))
                    return &candidate;
            }
            return nullptr;
        }
    };
    struct ResumeDictationParameters {
        std::optional<QString> originAppBundleId;
        std::optional<QString> initiationSource;
        bool operator==(const ResumeDictationParameters&) const = default;
    };
    struct SetModeParameters {
        QString modeName;
        bool operator==(const SetModeParameters&) const = default;

        // The name is percent-decoded once before it is compared: it is a link's route, as received.
        bool matches(const QString& candidate) const;
        template <class Range, class Name>
        auto findMatch(const Range& candidates, Name name) const
            -> const std::remove_cvref_t<decltype(*std::begin(candidates))>*
        {
            for (const auto& candidate : candidates) {
                if (matches(std::invoke(name, candidate)))
                    return &candidate;
            }
            return nullptr;
        }
    };

    enum class Kind {
        promptEditor,
        settings,
        promptResults,
        loginCallback,
        transcriptionModes,
        transcriptionDetail,
        startDictation,
        resumeDictation,
        setMode,
        enableAudioSession,
        disableAudioSession,
        stopDictation,
        pauseDictation,
        cancelDictation,
        createMode,
    };
    using Parameters = std::variant<std::monostate, PromptEditorParameters, SettingsParameters, PromptResultsParameters,
        LoginCallbackParameters, TranscriptionModesParameters, TranscriptionDetailParameters, StartDictationParameters,
        ResumeDictationParameters, SetModeParameters>;

    Kind kind() const { return m_kind; }
    const Parameters& parameters() const { return m_parameters; }
    // The payload of the case, or null for another case.
    template <class P>
    const P* parametersAs() const
    {
        return std::get_if<P>(&m_parameters);
    }

    // The cases.
    static DeepLinkAction promptEditor(PromptEditorParameters p) { return {Kind::promptEditor, p}; }
    static DeepLinkAction settings(SettingsParameters p) { return {Kind::settings, p}; }
    static DeepLinkAction promptResults(PromptResultsParameters p) { return {Kind::promptResults, p}; }
    static DeepLinkAction loginCallback(LoginCallbackParameters p) { return {Kind::loginCallback, p}; }
    static DeepLinkAction transcriptionModes(TranscriptionModesParameters p) { return {Kind::transcriptionModes, p}; }
    static DeepLinkAction transcriptionDetail(TranscriptionDetailParameters p)
    {
        return {Kind::transcriptionDetail, p};
    }
    static DeepLinkAction startDictation(StartDictationParameters p) { return {Kind::startDictation, p}; }
    static DeepLinkAction resumeDictation(ResumeDictationParameters p) { return {Kind::resumeDictation, p}; }
    static DeepLinkAction setMode(SetModeParameters p) { return {Kind::setMode, p}; }
    static DeepLinkAction enableAudioSession() { return {Kind::enableAudioSession, {}}; }
    static DeepLinkAction disableAudioSession() { return {Kind::disableAudioSession, {}}; }
    static DeepLinkAction stopDictation() { return {Kind::stopDictation, {}}; }
    static DeepLinkAction pauseDictation() { return {Kind::pauseDictation, {}}; }
    static DeepLinkAction cancelDictation() { return {Kind::cancelDictation, {}}; }
    static DeepLinkAction createMode() { return {Kind::createMode, {}}; }

    // Convenience constructors.
    static DeepLinkAction startDictation(std::optional<QString> from, std::optional<QString> modeId,
        std::optional<QString> modeName, bool autoStop, std::optional<QString> initiationSource,
        std::optional<QString> language);
    static DeepLinkAction resumeDictation(std::optional<QString> from, std::optional<QString> initiationSource)
    {
        return resumeDictation(ResumeDictationParameters{std::move(from), std::move(initiationSource)});
    }
    static DeepLinkAction settings(std::optional<QString> section)
    {
        return settings(SettingsParameters{std::move(section)});
    }
    static DeepLinkAction promptEditor(std::optional<QString> promptId)
    {
        return promptEditor(PromptEditorParameters{std::move(promptId)});
    }
    static DeepLinkAction transcriptionModes(std::optional<QString> modeId)
    {
        return transcriptionModes(TranscriptionModesParameters{std::move(modeId)});
    }
    static DeepLinkAction transcriptionDetail(std::optional<QString> transcriptionId)
    {
        return transcriptionDetail(TranscriptionDetailParameters{std::move(transcriptionId)});
    }
    // The UUID in its upper-case hyphenated form.
    static DeepLinkAction transcriptionDetail(const QUuid& transcriptionId);
    static DeepLinkAction setMode(QString modeName) { return setMode(SetModeParameters{std::move(modeName)}); }

    // The action a link stands for; nothing for a foreign scheme or an unknown
    // route. Takes the link's text as received: the grammar compares scheme
    // and route exactly, and a QUrl has already lower-cased its scheme and host
    // ("ORVIX://Settings" becomes "orvix://settings"), so it cannot tell a
    // link from its wrongly written variants and is not accepted.
    // A text longer than maximumLength (64 KiB) is no link of ours and gives nothing.
    static std::optional<DeepLinkAction> from(const QString& urlText);
    static constexpr qsizetype maximumLength = 64 * 1024;
    static std::optional<DeepLinkAction> from(const QUrl& url) = delete;

    // The link of this action with the scheme of this build (or the one given).
    std::optional<QUrl> url() const { return url(orvixURLScheme()); }
    std::optional<QUrl> url(const QString& scheme) const;
    QString urlString() const;

    bool operator==(const DeepLinkAction&) const = default;

private:
    DeepLinkAction(Kind kind, Parameters parameters) : m_kind(kind), m_parameters(std::move(parameters)) { }

    Kind m_kind;
    Parameters m_parameters;
};

// The fixed link texts; their scheme is always "orvix", in development builds too.
class DeepLinks {
public:
    enum Value {
        promptEditor,
        settings,
        promptResults,
        loginCallback,
        transcriptionModes,
        enableAudioSession,
        disableAudioSession,
        startDictation,
        stopDictation,
        pauseDictation,
        resumeDictation,
        cancelDictation,
        createMode,
    };
    struct Row {
        Value value;
        QStringView rawValue;
    };
    static constexpr Row table[] = {
        {promptEditor, u"orvix://prompt-editor"},
        {settings, u"orvix://settings"},
        {promptResults, u"orvix://prompt-results"},
        {loginCallback, u"orvix://login-callback"},
        {transcriptionModes, u"orvix://transcription-modes"},
        {enableAudioSession, u"orvix://enable-audio-session"},
        {disableAudioSession, u"orvix://disable-audio-session"},
        {startDictation, u"orvix://dictation/start"},
        {stopDictation, u"orvix://dictation/stop"},
        {pauseDictation, u"orvix://dictation/pause"},
        {resumeDictation, u"orvix://dictation/resume"},
        {cancelDictation, u"orvix://dictation/cancel"},
        {createMode, u"orvix://create-mode"},
    };
    ORVIX_RAW_ENUM(DeepLinks)
};

} // namespace orvix
