#pragma once

#include <QNetworkReply>
#include <QString>

#include <exception>
#include <optional>
#include <utility>

namespace orvix {

class LLMError;
class MediaIngestionError;

// The one short sentence a failed link summary shows, whatever layer failed: the download and extraction
// tools (whose failure text tells blocked sites, permissions, time-outs and empty output, and may add the
// cleaned text and a log file's path), the network, the backend, the language model, the summary itself.
namespace SummarizationFailureMessage {

QString summarizationErrorMessage(std::exception_ptr error);

QString ingestionErrorMessage(const MediaIngestionError& error);
QString networkErrorMessage(QNetworkReply::NetworkError code);
QString llmErrorMessage(const LLMError& error);
QString toolSetupFailureMessage(const QString& text);
// The message, and whether details may follow it.
std::pair<QString, bool> downloadFailureMessage(const QString& text);
std::pair<QString, bool> extractionFailureMessage(const QString& text);
// The text trimmed, without a known prefix ("download failed:", …); none when nothing remains.
std::optional<QString> failureDetail(const QString& text);
bool looksLikeBlockedAccess(const QString& text);
// The first run of exactly three digits between 100 and 599.
std::optional<int> extractStatusCode(const QString& text);

} // namespace SummarizationFailureMessage

} // namespace orvix
