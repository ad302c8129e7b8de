#pragma once

#include "ingestion/DependencyManager.h"
#include "ingestion/MediaIngestionService.h"

#include <QNetworkAccessManager>

namespace orvix {

// Media ingestion's assembly: one session for its downloads, the tool manager over the application's data
// folder and packaged converter, and the service that the file import and the link intake call.
struct MediaIngestionServices {
    MediaIngestionServices() = default;
    MediaIngestionServices(const MediaIngestionServices&) = delete;
    MediaIngestionServices& operator=(const MediaIngestionServices&) = delete;

    QNetworkAccessManager session;
    DependencyManager tools{session, DependencyManager::Configuration::standard()};
    MediaIngestionService ingestion{session, tools};
};

} // namespace orvix
