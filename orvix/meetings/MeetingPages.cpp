/*
 * Builds page models that all hold a reference to the one dependencies member kept here, so this
 * object has to outlive each page it makes.
 */
#include "meetings/MeetingPages.h"

#include <QQmlEngine>

namespace orvix {

MeetingPages::MeetingPages(MeetingPageDependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
{
}

MeetingPages::~MeetingPages() = default;

std::unique_ptr<MeetingPageModel> MeetingPages::makePageModel()
{
    return std::make_unique<MeetingPageModel>(m_dependencies);
}

QObject* MeetingPages::makePage(QObject* owner)
{
    MeetingPageModel* page = makePageModel().release();
    page->setParent(owner ? owner : this);
    // The parent set above deletes the page; this keeps the QML garbage collector from doing so.
    QQmlEngine::setObjectOwnership(page, QQmlEngine::CppOwnership);
    return page;
}

} // namespace orvix
