/*
 * Holds one selected destination and sends each change of it through setSelectedItem, which emits
 * only when the value really differs. Sidebar clicks arrive as raw strings, are parsed, and either
 * move the selection or, on the item already selected, ask the Navigator to return that screen to
 * its start. Requests raised elsewhere are taken from the Navigator and applied to the same
 * selection.
 */
#include "windows/MainViewModel.h"

#include "windows/Navigator.h"

namespace orvix {

MainViewModel::MainViewModel(Navigator& navigator, QString devBranch, QObject* parent)
    : QObject(parent)
    , m_navigator(navigator)
    , m_devBranchName(trimmedBranchName(devBranch))
{
    connect(&m_navigator, &Navigator::destinationRequested, this, &MainViewModel::applyPendingNavigationRequests);
}

QVariantList MainViewModel::destinations() const
{
    QVariantList list;
    for (NavigationItem item : NavigationItem::allCases()) {
        const bool selected = item == m_selectedItem;
        list.append(QVariantMap{
            {QStringLiteral("id"), item.rawValue()},
            {QStringLiteral("title"), item.title()},
            {QStringLiteral("icon"), item.icon(selected)},
            {QStringLiteral("selected"), selected},
        });
    }
    return list;
}

void MainViewModel::setIsSidebarHovered(bool hovered)
{
    if (m_isSidebarHovered == hovered)
        return;
    m_isSidebarHovered = hovered;
    emit isSidebarHoveredChanged();
}

void MainViewModel::registerScreen(NavigationItem item, const QUrl& source)
{
    m_screens.insert(item.rawValue(), source);
    // screenSource is notified through selectedItemChanged, so registering the screen of the
    // current destination must emit it although the selection stays the same; otherwise bindings
    // would keep the old URL.
    if (item == m_selectedItem)
        emit selectedItemChanged();
}

void MainViewModel::selectSidebarItem(NavigationItem item)
{
    if (item == m_selectedItem) {
        switch (item) {
        case NavigationItem::transcribe:
        case NavigationItem::transcripts:
        case NavigationItem::meetings:
            m_navigator.returnToStart(item);
            return;
        default:
            return;
        }
    }
    setSelectedItem(item);
}

void MainViewModel::selectSidebarItem(const QString& rawItem)
{
    if (auto item = NavigationItem::fromRawValue(rawItem))
        selectSidebarItem(*item);
}

void MainViewModel::applyPendingNavigationRequests()
{
    // This bypasses selectSidebarItem, so a request for the destination already selected changes
    // nothing and does not call returnToStart.
    if (const std::optional<NavigationItem> item = m_navigator.takeDestination())
        setSelectedItem(*item);
}

QString MainViewModel::trimmedBranchName(const QString& raw)
{
    return raw.trimmed();
}

void MainViewModel::setSelectedItem(NavigationItem item)
{
    if (item == m_selectedItem)
        return;
    m_selectedItem = item;
    emit selectedItemChanged();
}

} // namespace orvix
