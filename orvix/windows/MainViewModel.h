#pragma once

#include "windows/NavigationItem.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace orvix {

class Navigator;

// State and navigation of the main window: the sidebar selection, the destinations other parts of the
// application ask the Navigator for turned into a selection, and a click on the selected destination
// turned into a request that its screen go back to its start.
class MainViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the application")
    Q_PROPERTY(QString selectedItem READ selectedItemRaw NOTIFY selectedItemChanged)
    // The sidebar's rows, one per destination ("id", "title"); constant, so that a row keeps its hover and
    // keyboard focus while the selection moves.
    Q_PROPERTY(QVariantList destinations READ destinations CONSTANT)
    Q_PROPERTY(QUrl screenSource READ screenSource NOTIFY selectedItemChanged)
    Q_PROPERTY(QString selectedTitle READ selectedTitle NOTIFY selectedItemChanged)
    Q_PROPERTY(bool isModelDownloadPanelVisible READ isModelDownloadPanelVisible NOTIFY selectedItemChanged)
    Q_PROPERTY(bool isSidebarHovered READ isSidebarHovered WRITE setIsSidebarHovered NOTIFY isSidebarHoveredChanged)
    Q_PROPERTY(QString devBranchName READ devBranchName CONSTANT)
public:
    // `devBranch` is the build's branch label; blank text shows none.
    explicit MainViewModel(Navigator& navigator, QString devBranch = {}, QObject* parent = nullptr);

    NavigationItem selectedItem() const { return m_selectedItem; }
    QString selectedItemRaw() const { return m_selectedItem.rawValue(); }
    QString selectedTitle() const { return m_selectedItem.title(); }
    QVariantList destinations() const;
    // The symbol a destination's row shows, the filled one while it is selected; none for an unknown one.
    Q_INVOKABLE QString destinationIcon(const QString& rawItem, bool selected) const;
    bool isModelDownloadPanelVisible() const { return m_selectedItem != NavigationItem::transcribe; }
    bool isSidebarHovered() const { return m_isSidebarHovered; }
    void setIsSidebarHovered(bool hovered);
    QString devBranchName() const { return m_devBranchName; }

    // The screen shown for a destination; a destination without one shows the "not available yet" view.
    void registerScreen(NavigationItem item, const QUrl& source);
    QUrl screenSource() const { return m_screens.value(m_selectedItem.rawValue()); }

    void selectSidebarItem(NavigationItem item);
    Q_INVOKABLE void selectSidebarItem(const QString& rawItem);
    // A destination asked for while the view did not follow the Navigator (the window was not shown).
    Q_INVOKABLE void applyPendingNavigationRequests();

    static QString trimmedBranchName(const QString& raw);

signals:
    void selectedItemChanged();
    void isSidebarHoveredChanged();

private:
    void setSelectedItem(NavigationItem item);

    Navigator& m_navigator;
    NavigationItem m_selectedItem = NavigationItem::transcribe;
    bool m_isSidebarHovered = false;
    QString m_devBranchName;
    QHash<QString, QUrl> m_screens;
};

} // namespace orvix
