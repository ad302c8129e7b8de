#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace orvix {

// What one segment shows: a title, with a symbol beside it when there is one.
struct CustomSegmentedPickerLabel {
    QString title;
    std::optional<QString> icon;
    bool operator==(const CustomSegmentedPickerLabel&) const = default;
};

// A segment's label for an option. An option that gives its own texts (a map, QObject or gadget with a `title`
// and an optional `icon`, or a summary length, which gives its display name) shows them; a transcript display
// mode shows its title and symbol; any other option shows its plain description (a text as it is, a known
// enumeration by its case name).
CustomSegmentedPickerLabel customSegmentedPickerLabel(const QVariant& option);

// The segmented picker's state: its segments' labels and which one the caller's selection is. The selection is
// the caller's: choosing a segment asks for its option to be written (`activated`), even when it is already the
// selection.
class CustomSegmentedPickerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList options READ options WRITE setOptions NOTIFY changed)
    Q_PROPERTY(QVariant selection READ selection WRITE setSelection NOTIFY changed)
    // One map per option: `title` and `icon` (an empty text for none).
    Q_PROPERTY(QVariantList segments READ segments NOTIFY changed)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY changed)
public:
    explicit CustomSegmentedPickerModel(QObject* parent = nullptr);

    QVariantList options() const { return m_options; }
    void setOptions(const QVariantList& options);
    QVariant selection() const { return m_selection; }
    void setSelection(const QVariant& selection);
    QVariantList segments() const;
    // The first option equal to the selection; -1 when none is.
    int selectedIndex() const;

    Q_INVOKABLE void choose(int index);

signals:
    void changed();
    void activated(const QVariant& option);

private:
    QVariantList m_options;
    QVariant m_selection;
};

// The options of the enumerations the screens show in segmented pickers, in their declaration order, for QML.
class SegmentedPickerOptions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE static QVariantList summaryLengths();
    Q_INVOKABLE static QVariantList summaryWindowPositions();
    Q_INVOKABLE static QVariantList transcriptDisplayModes();
};

} // namespace orvix
