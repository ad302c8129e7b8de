#include "windows/MainViewModel.h"

#include "shell/AppState.h"

namespace orvix {

MainViewModel::MainViewModel(AppState& appState, QString devBranch, QObject* parent)
    : QObject(parent), m_appState(appState), m_devBranchName(trimmedBranchName(devBranch))
{
    follow(&AppState::shouldNavigateToTranscripts, &AppState::shouldNavigateToTranscriptsChanged,
           &AppState::setShouldNavigateToTranscripts, NavigationItem::transcripts);
    follow(&AppState::shouldNavigateToMeetings, &AppState::shouldNavigateToMeetingsChanged,
           &AppState::setShouldNavigateToMeetings, NavigationItem::meetings);
    follow(&AppState::shouldNavigateToTranscriptionModes, &AppState::shouldNavigateToTranscriptionModesChanged,
           &AppState::setShouldNavigateToTranscriptionModes, NavigationItem::transcribe);
    follow(&AppState::shouldNavigateToSettings, &AppState::shouldNavigateToSettingsChanged,
           &AppState::setShouldNavigateToSettings, NavigationItem::settings);
}

void MainViewModel::follow(bool (AppState::*flag)() const, void (AppState::*changed)(),
                           void (AppState::*clear)(bool), NavigationItem item)
{
    // Only a change to true is a request; the change back to false is our own acknowledgement.
    connect(&m_appState, changed, this, [this, flag, clear, item] {
        if (!(m_appState.*flag)())
            return;
        setSelectedItem(item);
        (m_appState.*clear)(false);
    });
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
            {QStringLiteral("themeIcon"), item.themeIcon()},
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
    if (item == m_selectedItem)
        emit selectedItemChanged();
}

void MainViewModel::selectSidebarItem(NavigationItem item)
{
    if (item == m_selectedItem) {
        switch (item) {
        case NavigationItem::transcribe:
            m_appState.setShouldResetHomeNavigation(true);
            return;
        case NavigationItem::transcripts:
            m_appState.setShouldResetTranscriptSelection(true);
            return;
        case NavigationItem::meetings:
            m_appState.setShouldResetMeetingsNavigation(true);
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
    const std::pair<bool (AppState::*)() const, std::pair<void (AppState::*)(bool), NavigationItem>> requests[] = {
        {&AppState::shouldNavigateToTranscripts, {&AppState::setShouldNavigateToTranscripts, NavigationItem::transcripts}},
        {&AppState::shouldNavigateToMeetings, {&AppState::setShouldNavigateToMeetings, NavigationItem::meetings}},
        {&AppState::shouldNavigateToTranscriptionModes,
         {&AppState::setShouldNavigateToTranscriptionModes, NavigationItem::transcribe}},
        {&AppState::shouldNavigateToSettings, {&AppState::setShouldNavigateToSettings, NavigationItem::settings}},
    };
    for (const auto& [flag, action] : requests) {
        if ((m_appState.*flag)()) {
            setSelectedItem(action.second);
            (m_appState.*action.first)(false);
        }
    }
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
