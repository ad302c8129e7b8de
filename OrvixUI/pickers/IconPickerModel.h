#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace orvix {

// The icon picker's state: the search text and the selected category chip (each new picker starts from an
// empty search and "All"), the grid they give (SymbolCatalogue::filteredSymbols), and which cell is the
// caller's icon. The icon is the caller's: nothing is written until a cell is chosen, which asks for the name
// to be written (`chosen`) and then for the picker to close (`dismissRequested`); closing without a choice
// writes nothing.
class IconPickerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString icon READ icon WRITE setIcon NOTIFY iconChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(QString selectedCategory READ selectedCategory WRITE setSelectedCategory NOTIFY selectedCategoryChanged)
    Q_PROPERTY(QStringList categories READ categories CONSTANT)
    Q_PROPERTY(QStringList symbols READ symbols NOTIFY symbolsChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectedIndexChanged)
public:
    explicit IconPickerModel(QObject* parent = nullptr);

    QString icon() const { return m_icon; }
    void setIcon(const QString& icon);
    QString searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    QString selectedCategory() const { return m_selectedCategory; }
    void setSelectedCategory(const QString& category);
    QStringList categories() const { return m_categories; }
    QStringList symbols() const { return m_symbols; }
    // The caller's icon in the grid; -1 when the grid does not show it.
    int selectedIndex() const { return m_symbols.indexOf(m_icon); }

    // A cell was clicked: its name is written (the selected one again too), then the picker closes.
    Q_INVOKABLE void choose(const QString& name);
    // The close button: the picker closes, the icon stays.
    Q_INVOKABLE void dismiss();
    // What assistive technology calls a cell.
    Q_INVOKABLE static QString cellAccessibleName(const QString& name);
    // The search field asks no other application for the clipboard's formats (stopTextFieldClipboardQuestions).
    Q_INVOKABLE static void prepareSearchField(QObject* field);

signals:
    void iconChanged();
    void searchTextChanged();
    void selectedCategoryChanged();
    void symbolsChanged();
    void selectedIndexChanged();
    void chosen(const QString& icon);
    void dismissRequested();

private:
    void refilter();

    QString m_icon;
    QString m_searchText;
    QString m_selectedCategory;
    QStringList m_categories;
    QStringList m_symbols;
};

} // namespace orvix
