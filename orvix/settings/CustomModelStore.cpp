/*
 * Checks, saves, edits, deletes and tries out user-defined model endpoints, keeping three places
 * in step: the record in the model context, its token in the secret store, and the list of token
 * ids in the settings. Typed input goes through normalised() before it is checked, saved or
 * tested, so these steps see the same values. add() stores the token before the record and takes
 * it back on failure, while update() and remove() save the record first and touch secrets
 * afterwards. Each successful save ends in modelsChanged(), so that dependents can rebuild.
 */
#include "settings/CustomModelStore.h"

#include "Error.h"
#include "SecretStoreManaging.h"
#include "UnicodeText.h"
#include "library/RecordSaver.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "shell/LogCategories.h"
#include "store/ModelContext.h"

#include <QSet>
#include <QUrl>

#include <exception>

namespace orvix {

namespace {

// An exception_ptr can't be inspected, so it is thrown again and sorted by handler; Error comes
// first for its own description. The pointer must not be null, which both callers ensure by
// passing only a caught exception.
QString customModelFailureText(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const Error& error) {
        return error.errorDescription();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
    }
    return QObject::tr("An unknown error occurred.");
}

} // namespace

CustomModelForm CustomModelStore::normalised(const CustomModelForm& form)
{
    CustomModelForm clean;
    clean.name = unicode::trimmed(form.name);
    clean.modelId = unicode::trimmed(form.modelId);
    clean.baseURL = unicode::trimmed(form.baseURL);
    // One slash only: a URL ending in "v1//" keeps "v1/", and a lone "/" becomes empty, which
    // check() reports with its own text.
    if (clean.baseURL.endsWith(QLatin1Char('/')))
        clean.baseURL.chop(1);
    clean.usesAuthHeader = form.usesAuthHeader;
    // A name left over from when the toggle was on is dropped here, so it is neither validated nor
    // saved.
    clean.headerName = form.usesAuthHeader ? unicode::trimmed(form.headerName) : QString();
    clean.apiKey = unicode::trimmed(form.apiKey);
    return clean;
}

// With no name, host "localhost" and model id "org/llama-3" give "localhost Llama-3". Only the
// first letter is changed. A URL that doesn't parse strictly or has no host falls back to the bare
// model id.
QString CustomModelStore::displayName(const QString& name, const QString& modelId, const QString& baseURL)
{
    if (!name.isEmpty())
        return name;
    const QUrl url(baseURL, QUrl::StrictMode);
    if (url.isValid() && !url.host().isEmpty()) {
        // Skipping empty parts lets "org/llama/" still yield "llama"; an id made only of slashes
        // has no parts and is used whole.
        const QStringList parts = modelId.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        QString shortForm = parts.isEmpty() ? modelId : parts.last();
        if (!shortForm.isEmpty())
            shortForm = unicode::uppercased(shortForm.left(1)) + shortForm.mid(1);
        return url.host() + QLatin1Char(' ') + shortForm;
    }
    return modelId;
}

QString CustomModelStore::keychainAccount(const QUuid& id)
{
    // The same upper-case spelling as in the settings list. The record keeps the resulting text,
    // and later reads and deletions use that instead of building it again.
    return QStringLiteral("custom-openai-") + id.toString(QUuid::WithoutBraces).toUpper();
}

// Weaker than check(): a base URL of "/" passes here and is refused there.
bool CustomModelStore::canSubmit(const CustomModelForm& form)
{
    return !unicode::trimmed(form.modelId).isEmpty() && !unicode::trimmed(form.baseURL).isEmpty();
}

CustomModelStore::CustomModelStore(Dependencies dependencies) : m_deps(std::move(dependencies)) { }

QList<std::shared_ptr<CustomAIModel>> CustomModelStore::records() const
{
    return m_deps.context.fetch<CustomAIModel>();
}

// Works in stages: blank and overlong fields are reported together, and only when there are none
// is the endpoint validated, then compared with the existing records. Lengths are measured after
// trimming, so a name of exactly 200 characters passes.
CustomModelFormErrors CustomModelStore::check(const CustomModelForm& typed, const CustomAIModel* editing) const
{
    const CustomModelForm form = normalised(typed);
    CustomModelFormErrors errors;
    const QString required = QObject::tr("Required");
    if (form.modelId.isEmpty())
        errors.modelId = required;
    else if (form.modelId.size() > maximumNameLength)
        errors.modelId = QObject::tr("Use at most %1 characters.").arg(maximumNameLength);
    if (form.name.size() > maximumNameLength)
        errors.name = QObject::tr("Use at most %1 characters.").arg(maximumNameLength);
    // The typed text is tested first to tell a blank field from one that normalising emptied, such
    // as "/".
    if (unicode::trimmed(typed.baseURL).isEmpty())
        errors.baseURL = required;
    else if (form.baseURL.isEmpty())
        errors.baseURL = QObject::tr("Enter the endpoint's address");
    else if (form.baseURL.size() > maximumURLLength)
        errors.baseURL = QObject::tr("Use at most %1 characters.").arg(maximumURLLength);
    if (errors.any())
        return errors;
    try {
        const std::optional<QString> header
            = form.headerName.isEmpty() ? std::nullopt : std::optional<QString>(form.headerName);
        CustomAIModel::validateCustomEndpoint(form.baseURL, header);
    } catch (const CustomAIModelError& error) {
        // Validation stops at its first problem, so one field gets the text: the header name for
        // its own kind, the base URL for the others.
        if (error.kind == CustomAIModelError::Kind::invalidHeaderName)
            errors.headerName = error.errorDescription();
        else
            errors.baseURL = error.errorDescription();
        return errors;
    }
    for (const std::shared_ptr<CustomAIModel>& record : records()) {
        // The edited record is recognised by its address, so callers must pass the very object
        // that records() returns; a copy would count as a duplicate of itself.
        if (record.get() == editing || record->provider() != AIProvider::Configurable::openaiCompatible)
            continue;
        // Stored URLs get the same trimming as the form, or "v1" and "v1/" would pass as different
        // endpoints.
        QString recordURL = unicode::trimmed(record->customEndpointBaseURL());
        if (recordURL.endsWith(QLatin1Char('/')))
            recordURL.chop(1);
        if (record->modelId() == form.modelId && recordURL == form.baseURL) {
            errors.modelId = QObject::tr("This model is already configured.");
            break;
        }
    }
    return errors;
}

// Going through a set makes repeated calls harmless: an id is listed once, and removing an absent
// one changes nothing. The order of the list is not kept.
void CustomModelStore::rememberTokenId(const QUuid& id, bool stored)
{
    const QString text = id.toString(QUuid::WithoutBraces).toUpper();
    QStringList list = m_deps.settings.value(SettingsKeys::customOpenAIKeychainModelIds);
    QSet<QString> ids(list.begin(), list.end());
    // Older lists may hold the id in lower case.
    ids.remove(text.toLower());
    if (stored)
        ids.insert(text);
    else
        ids.remove(text);
    m_deps.settings.setValue(SettingsKeys::customOpenAIKeychainModelIds, QStringList(ids.begin(), ids.end()));
}

CustomModelFormErrors CustomModelStore::add(const CustomModelForm& typed)
{
    CustomModelFormErrors errors = check(typed);
    if (errors.any())
        return errors;
    const CustomModelForm form = normalised(typed);
    // Made here and not by the record, because the keychain account is derived from it before the
    // record exists.
    const QUuid id = QUuid::createUuid();
    std::optional<QString> account;
    if (!form.apiKey.isEmpty()) {
        account = keychainAccount(id);
        // The last argument selects the synchronizable copy; false selects the device-only one. If
        // storing fails, no record has been made yet, so there is nothing to undo.
        if (!m_deps.keychain.store(form.apiKey, *account, QString(keychainService), true)) {
            settingsLog().error(QStringLiteral("Failed to store custom OpenAI token for model: %1").arg(form.name));
            errors.form = QObject::tr("The token could not be stored in the keyring.");
            return errors;
        }
        rememberTokenId(id, true);
    }
    std::shared_ptr<CustomAIModel> record;
    try {
        record = CustomAIModel::make({.id = id,
            .name = displayName(form.name, form.modelId, form.baseURL),
            .provider = AIProvider::Configurable::openaiCompatible,
            .modelId = form.modelId,
            .modelType = AIModelType::llm,
            .isActive = true,
            .customEndpointBaseURL = form.baseURL,
            .customEndpointHeaderName
            = form.headerName.isEmpty() ? std::nullopt : std::optional<QString>(form.headerName),
            .apiKeyKeychainKey = account});
    } catch (...) {
        // `record` stays null, so control skips the save and reaches the token cleanup below.
        errors.baseURL = customModelFailureText(std::current_exception());
    }
    if (record) {
        m_deps.context.insert(record);
        if (m_deps.saver.save(record)) {
            settingsLog().info(QStringLiteral("Added custom OpenAI-compatible model: %1").arg(record->name()));
            m_deps.modelsChanged();
            return errors;
        }
        settingsLog().error(QStringLiteral("Failed to save custom OpenAI-compatible model: %1").arg(record->name()));
        errors.form = QObject::tr("The model could not be saved.");
    }
    // No orphan: the token and its id go with the record that was not made.
    if (account) {
        m_deps.keychain.delete_(*account, QString(keychainService), true);
        rememberTokenId(id, false);
    }
    return errors;
}

CustomModelForm CustomModelStore::beginEditing(const CustomAIModel& record)
{
    CustomModelForm form;
    form.modelId = record.modelId();
    form.baseURL = unicode::trimmed(record.customEndpointBaseURL());
    if (form.baseURL.endsWith(QLatin1Char('/')))
        form.baseURL.chop(1);
    form.name = record.name();
    form.headerName = record.customEndpointHeaderName().value_or(QString());
    // The toggle is not stored; it is on exactly when the record has a header name that isn't
    // blank.
    form.usesAuthHeader = !unicode::trimmed(form.headerName).isEmpty();
    if (const std::optional<QString> account = record.apiKeyKeychainKey()) {
        const QString service(keychainService);
        // The synchronizable copy wins when both exist. With neither, the key field stays empty.
        if (std::optional<QString> token = m_deps.keychain.retrieve(*account, service, true)) {
            form.apiKey = *token;
        } else if (std::optional<QString> deviceOnly = m_deps.keychain.retrieve(*account, service, false)) {
            // The device-only copy is deleted only once the new one is stored, so a refusal loses
            // no token; the form gets the token either way.
            if (m_deps.keychain.store(*deviceOnly, *account, service, true))
                m_deps.keychain.delete_(*account, service, false);
            form.apiKey = *deviceOnly;
        }
    }
    return form;
}

CustomModelFormErrors CustomModelStore::update(
    const std::shared_ptr<CustomAIModel>& record, const CustomModelForm& typed)
{
    CustomModelFormErrors errors = check(typed, record.get());
    if (errors.any())
        return errors;
    const CustomModelForm form = normalised(typed);
    const QString name = displayName(form.name, form.modelId, form.baseURL);
    const std::optional<QString> previousAccount = record->apiKeyKeychainKey();
    // An empty key in the form means the model has no token. Otherwise an existing account is
    // reused, so the token is overwritten in place, and a new account is built only for a record
    // that had none.
    const std::optional<QString> account = form.apiKey.isEmpty()
        ? std::nullopt
        : std::optional<QString>(previousAccount.value_or(keychainAccount(record->id())));
    record->setName(name);
    record->setModelId(form.modelId);
    record->setCustomEndpointBaseURL(form.baseURL);
    record->setCustomEndpointHeaderName(
        form.headerName.isEmpty() ? std::nullopt : std::optional<QString>(form.headerName));
    record->setApiKeyKeychainKey(account);
    // The record first: when the store refuses, the saver restores it and no secret has changed.
    if (!m_deps.saver.save(record)) {
        settingsLog().error(QStringLiteral("Failed to update custom OpenAI-compatible model: %1").arg(name));
        errors.form = QObject::tr("The model could not be saved.");
        return errors;
    }
    const QString service(keychainService);
    if (account) {
        if (m_deps.keychain.store(form.apiKey, *account, service, true)) {
            // Removes the device-only twin, which would otherwise keep the previous token.
            m_deps.keychain.delete_(*account, service, false);
            rememberTokenId(record->id(), true);
        } else {
            settingsLog().error(QStringLiteral("Failed to store custom OpenAI token for model: %1").arg(name));
            // The record is already saved at this point, so the error is returned but
            // modelsChanged() below still runs.
            errors.form = QObject::tr("The token could not be stored in the keyring.");
        }
    } else {
        if (previousAccount) {
            // Both copies go: beginEditing() would otherwise find the one left behind.
            m_deps.keychain.delete_(*previousAccount, service, true);
            m_deps.keychain.delete_(*previousAccount, service, false);
        }
        rememberTokenId(record->id(), false);
    }
    settingsLog().info(QStringLiteral("Updated custom OpenAI-compatible model: %1").arg(name));
    m_deps.modelsChanged();
    return errors;
}

bool CustomModelStore::remove(const std::shared_ptr<CustomAIModel>& record)
{
    // Read before the removal, since the cleanup and the log need them once the record has left
    // the context.
    const std::optional<QString> account = record->apiKeyKeychainKey();
    const QUuid id = record->id();
    const QString name = record->name();
    m_deps.context.remove(record);
    if (!m_deps.saver.save(record)) {
        settingsLog().error(QStringLiteral("Failed to delete configured model: %1").arg(name));
        return false;
    }
    if (account) {
        m_deps.keychain.delete_(*account, QString(keychainService), true);
        m_deps.keychain.delete_(*account, QString(keychainService), false);
    }
    rememberTokenId(id, false);
    settingsLog().info(QStringLiteral("Deleted configured model: %1").arg(name));
    m_deps.modelsChanged();
    return true;
}

// Takes the form by value so that the coroutine owns it across the await. Length limits and
// duplicates are not checked here, so a model that is already configured can be tested too.
QCoro::Task<CustomOpenAITestStatus> CustomModelStore::testConnection(CustomModelForm typed)
{
    // An empty message with isSuccess false: there was nothing to test, so no text is given.
    if (!canSubmit(typed))
        co_return CustomOpenAITestStatus{};
    const CustomModelForm form = normalised(typed);
    const QUrl url(form.baseURL, QUrl::StrictMode);
    if (form.baseURL.isEmpty() || !url.isValid())
        co_return CustomOpenAITestStatus{QObject::tr("Invalid base URL"), false};
    const CustomOpenAIModelConfig config = CustomOpenAIModelConfig::make(url,
        form.headerName.isEmpty() ? std::nullopt : std::optional<QString>(form.headerName),
        form.apiKey.isEmpty() ? std::nullopt : std::optional<QString>(form.apiKey));
    int status = 0;
    std::exception_ptr failure;
    try {
        QCoro::Task<int> testing = m_deps.testConnection(form.modelId, config);
        status = co_await std::move(testing);
    } catch (...) {
        // Kept until after the block, so a thrown failure and a refused request both end in the
        // same "Failed (...)" wording.
        failure = std::current_exception();
    }
    if (failure)
        co_return CustomOpenAITestStatus{QObject::tr("Failed (%1)").arg(customModelFailureText(failure)), false};
    // Only 200 counts as success; 401 gives "Failed (401)", and so would 204.
    if (status == 200)
        co_return CustomOpenAITestStatus{QObject::tr("Connection successful"), true};
    co_return CustomOpenAITestStatus{QObject::tr("Failed (%1)").arg(status), false};
}

} // namespace orvix
