#pragma once

#include "meetings/MeetingPageModel.h"

#include <QObject>

#include <memory>

namespace orvix {

// The meeting pages as QML reaches them (`App.meetingPages`): a model for each page the meetings screen
// pushes, owned by that page, so it goes with it.
class MeetingPages : public QObject {
    Q_OBJECT
public:
    explicit MeetingPages(MeetingPageDependencies dependencies, QObject* parent = nullptr);
    ~MeetingPages() override;

    Q_INVOKABLE QObject* makePage(QObject* owner);
    std::unique_ptr<MeetingPageModel> makePageModel();

private:
    MeetingPageDependencies m_dependencies;
};

} // namespace orvix
