#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace orvix {

class Speaker;
class SpeakerSegment;
class Transcript;

// The rows of the speaker segments' list, one per segment in the transcript's order. A row's values are read
// from its segment when the view asks for them, so a long meeting's list makes only the rows that scroll into
// view; nothing is copied ahead.
//
// `update` follows the transcript: the same segments in the same order tell the shown rows to read again (the
// list keeps its place), any other list starts the rows afresh.
class SpeakerSegmentRows : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the speaker segments' editing makes it")
public:
    enum Role {
        idRole = Qt::UserRole + 1,
        speakerKeyRole,
        speakerNameRole,
        speakerColorRole,
        avatarInitialRole,
        startRole,
        startTimeRole,
        textRole,
        isSelectedRole,
    };

    explicit SpeakerSegmentRows(std::function<bool(const QUuid&)> isSelected, QObject* parent = nullptr);
    ~SpeakerSegmentRows() override;

    void update(const std::shared_ptr<Transcript>& transcript);
    // The segment of a row, in the order shown; null past the end.
    std::shared_ptr<SpeakerSegment> segmentAt(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    // What a row shows of its speaker, worked out once per speaker until the next update: a few speakers share
    // thousands of segments, and the colour's parse and the letter's grapheme break were most of a row's cost.
    struct SpeakerFields {
        QString key;
        QString name;
        QString color;
        QString letter;
    };
    const SpeakerFields& speakerFields(const SpeakerSegment& segment) const;

    std::function<bool(const QUuid&)> m_isSelected;
    QList<std::shared_ptr<SpeakerSegment>> m_segments;
    mutable QHash<const Speaker*, SpeakerFields> m_speakers;
};

} // namespace orvix
