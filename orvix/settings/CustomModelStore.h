#pragma once

#include "providers/CustomAIModel.h"
#include "providers/CustomOpenAIModelConfig.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace orvix {

namespace store {
class ModelContext;
}
class SecretStoreManaging;
class RecordSaver;
class Settings;

// The custom OpenAI-compatible form as typed.
struct CustomModelForm {
    QString name = {};
    QString modelId = {};
    QString baseURL = {};
    bool usesAuthHeader = false;
    QString headerName = {};
    QString apiKey = {};
};

// What the form says wrong, field by field; empty texts when nothing. Refusals store nothing and keep the text.
struct CustomModelFormErrors {
    QString name;
    QString modelId;
    QString baseURL;
    QString headerName;
    // A failure of the save itself, shown under the form.
    QString form;
    bool any() const
    {
        return !name.isEmpty() || !modelId.isEmpty() || !baseURL.isEmpty() || !headerName.isEmpty() || !form.isEmpty();
    }
};

// The line beside the form's "Test" button.
struct CustomOpenAITestStatus {
    QString message;
    bool isSuccess = false;
};

// The user's own OpenAI-compatible endpoints: their records, with their tokens in the secret store under
// "Orvix-Custom-OpenAI" (account "custom-openai-<record id>", never in the record), and the settings list of
// the ids whose token is stored. A record and its token live and die together: a failed add removes the
// token it stored, an update or deletion touches the secrets only after the store accepted the record, so a
// refused save leaves every secret as it was. Tokens are never logged.
class CustomModelStore {
public:
    static constexpr QLatin1StringView keychainService{"Orvix-Custom-OpenAI"};
    static constexpr qsizetype maximumNameLength = 200;
    static constexpr qsizetype maximumURLLength = 2048;

    using ConnectionTest = std::function<QCoro::Task<int>(QString modelId, CustomOpenAIModelConfig config)>;
    struct Dependencies {
        store::ModelContext& context;
        RecordSaver& saver;
        SecretStoreManaging& keychain;
        Settings& settings;
        ConnectionTest testConnection;
        // The records changed: the catalogue's custom models and the router's endpoints are rebuilt.
        std::function<void()> modelsChanged = [] {};
    };

    // The form trimmed; one trailing "/" off the base URL; no header name while the toggle is off.
    static CustomModelForm normalised(const CustomModelForm& form);
    // The name when given; else the base URL's host and the model id's last part, capitalised; else the id.
    static QString displayName(const QString& name, const QString& modelId, const QString& baseURL);
    static QString keychainAccount(const QUuid& id);
    // "Save" and "Test" need a model id and a base URL that are not blank.
    static bool canSubmit(const CustomModelForm& form);

    explicit CustomModelStore(Dependencies dependencies);

    // The field errors of a form about to be saved; `editing` is the record it would change, if any.
    CustomModelFormErrors check(const CustomModelForm& form, const CustomAIModel* editing = nullptr) const;
    // A new record with its token. On failure nothing stays behind and the errors say why.
    CustomModelFormErrors add(const CustomModelForm& form);
    // The record's form, its token read from the secret store (a device-only copy moved to a synchronizable one).
    CustomModelForm beginEditing(const CustomAIModel& record);
    CustomModelFormErrors update(const std::shared_ptr<CustomAIModel>& record, const CustomModelForm& form);
    // Any configured model; its token goes once the deletion is saved. False when the store refused.
    bool remove(const std::shared_ptr<CustomAIModel>& record);
    // Writes nothing; the form, not the stored record, is what is tested.
    QCoro::Task<CustomOpenAITestStatus> testConnection(CustomModelForm form);

    QList<std::shared_ptr<CustomAIModel>> records() const;

private:
    void rememberTokenId(const QUuid& id, bool stored);

    Dependencies m_deps;
};

} // namespace orvix
