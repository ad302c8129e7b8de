/*
 * Backs a row of segments whose options can be maps, objects or gadgets coming from QML. Options
 * and selection are stored in plain form so that they can be compared by value. Titles and help
 * texts are worked out on each call, from the caller's JavaScript function if there is one and
 * otherwise from the option's own members. A click is only reported through activated; the
 * selection changes when the caller sets it.
 */
#include "rows/SegmentedOptionField.h"

#include "pickers/OptionValues.h"

#include <QJSEngine>
#include <QMetaProperty>
#include <QVariantMap>

namespace orvix {

namespace {

// The value a caller's JavaScript function gives, as text; absent for null and undefined (and for a call that
// threw, whose error the engine reports). The option crosses into JavaScript on the model's engine.
std::optional<QString> segmentedOptionCall(const QObject& model, const QJSValue& function, const QVariant& option)
{
    // An object that belongs to no QML engine has none to run the function with, so the text
    // counts as absent.
    QJSEngine* engine = qjsEngine(&model);
    if (!engine)
        return std::nullopt;
    const QJSValue result = QJSValue(function).call({engine->toScriptValue(option)});
    if (result.isError() || result.isUndefined() || result.isNull())
        return std::nullopt;
    return result.toString();
}

} // namespace

QString SegmentedOptionFieldOption::segmentTitle(const QVariant& option)
{
    return optionvalues::text(optionvalues::member(option, "segmentTitle")).value_or(QString());
}

std::optional<QString> SegmentedOptionFieldOption::segmentHelpText(const QVariant& option)
{
    return optionvalues::text(optionvalues::member(option, "segmentHelpText"));
}

SegmentedOptionFieldModel::SegmentedOptionFieldModel(QObject* parent) : QObject(parent) { }

void SegmentedOptionFieldModel::setOptions(const QVariantList& options)
{
    m_options.clear();
    m_options.reserve(options.size());
    for (const QVariant& option : options)
        m_options.append(optionvalues::plain(option));
    emit changed();
}

void SegmentedOptionFieldModel::setSelection(const QVariant& selection)
{
    m_selection = optionvalues::plain(selection);
    emit changed();
}

void SegmentedOptionFieldModel::setOptionTitle(const QJSValue& function)
{
    m_optionTitle = function;
    emit changed();
}

void SegmentedOptionFieldModel::setOptionHelpText(const QJSValue& function)
{
    m_optionHelpText = function;
    emit changed();
}

QString SegmentedOptionFieldModel::titleOf(const QVariant& option) const
{
    // A callable function has the last word: if it gives null, the title is empty and the option's
    // segmentTitle is not tried.
    if (m_optionTitle.isCallable())
        return segmentedOptionCall(*this, m_optionTitle, option).value_or(QString());
    return SegmentedOptionFieldOption::segmentTitle(option);
}

std::optional<QString> SegmentedOptionFieldModel::helpTextOf(const QVariant& option) const
{
    if (m_optionHelpText.isCallable())
        return segmentedOptionCall(*this, m_optionHelpText, option);
    return SegmentedOptionFieldOption::segmentHelpText(option);
}

QStringList SegmentedOptionFieldModel::segmentTitles() const
{
    QStringList titles;
    titles.reserve(m_options.size());
    // An option without a title still adds an empty text, so positions here match those that
    // selectedIndex returns and choose takes.
    for (const QVariant& option : m_options)
        titles.append(titleOf(option));
    return titles;
}

int SegmentedOptionFieldModel::selectedIndex() const
{
    // With equal options the first one counts as selected.
    for (int index = 0; index < m_options.size(); ++index) {
        if (m_options.at(index) == m_selection)
            return index;
    }
    return -1;
}

QString SegmentedOptionFieldModel::helpText() const
{
    // The help text follows the selection itself, so a selection that is not among the options can
    // still have one.
    if (!m_selection.isValid())
        return {};
    return helpTextOf(m_selection).value_or(QString());
}

void SegmentedOptionFieldModel::choose(int index)
{
    // Indexes outside the list are ignored, including the -1 that selectedIndex gives for no
    // match.
    if (index < 0 || index >= m_options.size())
        return;
    emit activated(m_options.at(index));
}

} // namespace orvix
