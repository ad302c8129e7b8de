#include "providers/CustomAIModel.h"

#include "NetworkAddress.h"
#include "providers/CustomModelReading.h"

#include <QUrl>

namespace orvix {

namespace {

// RFC 9110 token: one or more of the visible characters that are not separators.
bool isHttpToken(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        const bool alphaNumeric = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
        if (!alphaNumeric && !QStringView(u"!#$%&'*+-.^_`|~").contains(c))
            return false;
    }
    return true;
}

} // namespace

QString CustomAIModelError::errorDescription() const
{
    switch (kind) {
    case Kind::insecureEndpoint:
        return QStringLiteral("The endpoint address \"%1\" must start with https:// (http:// is allowed only for "
                              "localhost), because your API key is sent to it.")
            .arg(detail);
    case Kind::invalidEndpoint:
        return QStringLiteral("The endpoint address \"%1\" is not a valid web address.").arg(detail);
    case Kind::invalidHeaderName:
        return QStringLiteral("The header name \"%1\" is not a valid HTTP header name: use letters, digits and "
                              "- or _, without spaces.")
            .arg(detail);
    }
    return {};
}

void CustomAIModel::validateCustomEndpoint(const QString& baseURL, const std::optional<QString>& headerName)
{
    const QString address = baseURL.trimmed();
    if (!address.isEmpty()) {
        const QUrl url(address, QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty())
            throw CustomAIModelError(CustomAIModelError::Kind::invalidEndpoint, address);
        const QString scheme = url.scheme().toLower();
        if (scheme != QLatin1String("https") && !(scheme == QLatin1String("http") && isLoopbackHost(url.host())))
            throw CustomAIModelError(CustomAIModelError::Kind::insecureEndpoint, address);
    }
    if (headerName && !headerName->isEmpty() && !isHttpToken(*headerName))
        throw CustomAIModelError(CustomAIModelError::Kind::invalidHeaderName, *headerName);
}

std::shared_ptr<CustomAIModel> CustomAIModel::make(Arguments a)
{
    validateCustomEndpoint(a.customEndpointBaseURL, a.customEndpointHeaderName);
    auto model = std::make_shared<CustomAIModel>();
    model->setId(a.id);
    model->setName(a.name);
    model->setProvider(a.provider);
    model->setModelId(a.modelId);
    model->setModelType(a.modelType);
    model->setIsActive(a.isActive);
    model->setCreatedAt(a.createdAt);
    model->setMetadata(a.metadata);
    model->setCustomEndpointBaseURL(a.customEndpointBaseURL);
    model->setCustomEndpointHeaderName(a.customEndpointHeaderName);
    model->setApiKeyKeychainKey(a.apiKeyKeychainKey);
    return model;
}

AIProvider::Configurable CustomAIModel::provider() const
{
    return customModels::provider(*this);
}

AIModelType CustomAIModel::modelType() const
{
    return customModels::modelType(*this);
}

AIProvider CustomAIModel::aiProvider() const
{
    return customModels::aiProvider(*this);
}

QString CustomAIModel::fullIdentifier() const
{
    return customModels::fullIdentifier(*this);
}

bool CustomAIModel::matches(const QString& provider, const QString& modelId) const
{
    return customModels::matches(*this, provider, modelId);
}

ORVIX_DEFINE_MODEL(CustomAIModel)

} // namespace orvix
