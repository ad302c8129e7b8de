#pragma once

#include <QJSValue>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace orvix {

// An option offers its own texts (it conforms to the field's option protocol) when it has a `segmentTitle` and
// a `segmentHelpText`: keys of a map (a JavaScript object), or properties of a QObject or of a gadget. A help
// text that is missing, null or undefined is absent.
struct SegmentedOptionFieldOption {
    static QString segmentTitle(const QVariant& option);
    static std::optional<QString> segmentHelpText(const QVariant& option);
};

// The state of a segmented option field: the segments' texts, which segment the caller's selection is, and the
// help line of the selection. The texts come from the caller's two functions when it gives them, else from the
// options themselves (SegmentedOptionFieldOption). The selection is the caller's: choosing a segment asks for
// it to be written (`activated`), and the field shows whatever the caller's binding then holds.
class SegmentedOptionFieldModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList options READ options WRITE setOptions NOTIFY changed)
    Q_PROPERTY(QVariant selection READ selection WRITE setSelection NOTIFY changed)
    Q_PROPERTY(QJSValue optionTitle READ optionTitle WRITE setOptionTitle NOTIFY changed)
    Q_PROPERTY(QJSValue optionHelpText READ optionHelpText WRITE setOptionHelpText NOTIFY changed)
    Q_PROPERTY(QStringList segmentTitles READ segmentTitles NOTIFY changed)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY changed)
    Q_PROPERTY(QString helpText READ helpText NOTIFY changed)
    Q_PROPERTY(bool showsHelpLine READ showsHelpLine NOTIFY changed)
public:
    explicit SegmentedOptionFieldModel(QObject* parent = nullptr);

    QVariantList options() const { return m_options; }
    void setOptions(const QVariantList& options);
    QVariant selection() const { return m_selection; }
    void setSelection(const QVariant& selection);
    QJSValue optionTitle() const { return m_optionTitle; }
    void setOptionTitle(const QJSValue& function);
    QJSValue optionHelpText() const { return m_optionHelpText; }
    void setOptionHelpText(const QJSValue& function);

    QStringList segmentTitles() const;
    // The first segment whose option equals the selection; -1 when none does.
    int selectedIndex() const;
    // The selection's help text, whether or not it is among the options; empty when absent.
    QString helpText() const;
    // Present and not empty (not trimmed: a help text of spaces is a line).
    bool showsHelpLine() const { return !helpText().isEmpty(); }

    // The user chose the segment at `index`: asks for its option to be written, even when already selected.
    Q_INVOKABLE void choose(int index);

signals:
    void changed();
    void activated(const QVariant& option);

private:
    QString titleOf(const QVariant& option) const;
    std::optional<QString> helpTextOf(const QVariant& option) const;

    QVariantList m_options;
    QVariant m_selection;
    QJSValue m_optionTitle;
    QJSValue m_optionHelpText;
};

} // namespace orvix
