/*
 * Defines the two value types of a summarization's progress, source kind and step, and the
 * observable object that holds one of each beside a title. Each value type wraps an enum with a
 * table of its text spellings, and the step words itself for a given kind. The object is read
 * through its getters and properties and changed through update().
 */
#pragma once

#include "RawEnum.h"

#include <QObject>
#include <QString>

#include <optional>

namespace orvix {

class SummarizationSourceKind {
public:
    enum Value { unknown, video, audio, document };
    struct Row {
        Value value;
        QStringView rawValue;
    };
    // Pairs each enumerator with its spelling as text. The views point at string literals, which
    // live as long as the program, so no row owns memory.
    static constexpr Row table[]
        = {{unknown, u"unknown"}, {video, u"video"}, {audio, u"audio"}, {document, u"document"}};
    ORVIX_RAW_ENUM(SummarizationSourceKind)
};

class SummarizationStep {
public:
    // The order is no fixed sequence: update() accepts any step after any other. A new step needs
    // a row in the table and a case in title().
    enum Value {
        preparing,
        downloadingDependencies,
        fetchingCaptions,
        downloadingVideo,
        downloadingAudio,
        extractingAudio,
        extractingDocumentText,
        transcribingAudio,
        summarizingTranscript,
        completed,
        failed
    };
    struct Row {
        Value value;
        QStringView rawValue;
    };
    static constexpr Row table[] = {{preparing, u"preparing"}, {downloadingDependencies, u"downloadingDependencies"},
        {fetchingCaptions, u"fetchingCaptions"}, {downloadingVideo, u"downloadingVideo"},
        {downloadingAudio, u"downloadingAudio"}, {extractingAudio, u"extractingAudio"},
        {extractingDocumentText, u"extractingDocumentText"}, {transcribingAudio, u"transcribingAudio"},
        {summarizingTranscript, u"summarizingTranscript"}, {completed, u"completed"}, {failed, u"failed"}};
    ORVIX_RAW_ENUM(SummarizationStep)

    // The stage as the user reads it, for a source of that kind.
    QString title(SummarizationSourceKind sourceKind) const;
};

// Where one summarization stands: what is summarized, its stage and the kind of its source. Every assignment
// notifies, also of an equal value; a step that reveals the source's kind sets it.
class SummarizationProgressModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(QString stepTitle READ stepTitle NOTIFY stepChanged)
public:
    SummarizationProgressModel(
        QString title, SummarizationStep step, SummarizationSourceKind sourceKind, QObject* parent = nullptr);

    QString title() const { return m_title; }
    SummarizationStep step() const { return m_step; }
    SummarizationSourceKind sourceKind() const { return m_sourceKind; }
    // Worded anew at each read, so it cannot lag behind the two fields, but a view rereads it only
    // on stepChanged.
    QString stepTitle() const { return m_step.title(m_sourceKind); }

    // An empty optional leaves its field as it is.
    void update(const std::optional<QString>& title, const std::optional<SummarizationStep>& step,
        const std::optional<SummarizationSourceKind>& sourceKind = std::nullopt);

signals:
    void titleChanged();
    // The type is written with its namespace because Qt's meta-object system matches signal
    // parameters by their spelled name.
    void stepChanged(orvix::SummarizationStep step);
    void sourceKindChanged(orvix::SummarizationSourceKind sourceKind);

private:
    // Shared by update()'s explicit kind and the kinds that steps reveal, so both send the same
    // signals.
    void setSourceKind(SummarizationSourceKind kind);

    QString m_title;
    SummarizationStep m_step;
    SummarizationSourceKind m_sourceKind;
};

} // namespace orvix
