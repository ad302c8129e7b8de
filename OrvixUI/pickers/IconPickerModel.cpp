/*
 * Holds what an icon picker in QML shows and reports back what the user picks. Search text and
 * category both go through refilter, which asks SymbolCatalogue for a new list. The selected index
 * is not stored but looked up in that list, so a change of the icon or of the list can move it.
 */
#include "pickers/IconPickerModel.h"

#include "TextFieldClipboard.h"
#include "pickers/SymbolCatalogue.h"

#include <QCoreApplication>

namespace orvix {

IconPickerModel::IconPickerModel(QObject* parent)
    : QObject(parent)
    , m_selectedCategory(SymbolCatalogue::allCategory)
    , m_categories(SymbolCatalogue::orderedCategories())
    , m_symbols(SymbolCatalogue::filteredSymbols(QString(), SymbolCatalogue::allCategory))
{
}

void IconPickerModel::setIcon(const QString& icon)
{
    if (m_icon == icon)
        return;
    // The index is derived from m_icon and m_symbols, so the old one has to be read before the
    // assignment. Going from one icon outside the grid to another stays at -1 and sends no
    // selectedIndexChanged.
    const int before = selectedIndex();
    m_icon = icon;
    emit iconChanged();
    if (selectedIndex() != before)
        emit selectedIndexChanged();
}

void IconPickerModel::setSearchText(const QString& text)
{
    if (m_searchText == text)
        return;
    m_searchText = text;
    emit searchTextChanged();
    refilter();
}

void IconPickerModel::setSelectedCategory(const QString& category)
{
    if (m_selectedCategory == category)
        return;
    m_selectedCategory = category;
    emit selectedCategoryChanged();
    refilter();
}

void IconPickerModel::refilter()
{
    // Each keystroke filters again; the grid is told only when what it shows changed, so typing on in a
    // search that already shows nothing redraws nothing.
    QStringList symbols = SymbolCatalogue::filteredSymbols(m_searchText, m_selectedCategory);
    if (symbols == m_symbols)
        return;
    // A new list can move an unchanged icon: heart has index 1 in [brain, heart] and 0 in [heart].
    const int before = selectedIndex();
    m_symbols = std::move(symbols);
    emit symbolsChanged();
    if (selectedIndex() != before)
        emit selectedIndexChanged();
}

void IconPickerModel::choose(const QString& name)
{
    emit chosen(name);
    emit dismissRequested();
}

void IconPickerModel::dismiss()
{
    emit dismissRequested();
}

QString IconPickerModel::cellAccessibleName(const QString& name)
{
    return QCoreApplication::translate("IconPicker", "Icon: %1").arg(name);
}

void IconPickerModel::prepareSearchField(QObject* field)
{
    stopTextFieldClipboardQuestions(field);
}

} // namespace orvix
