/*
 * Copies a model's static table data into Qt strings and lists, built anew on each call.
 */
#include "providers/LocalEmbeddingModel.h"

namespace orvix {

QList<QString> LocalEmbeddingModelId::supportedLanguages() const
{
    QList<QString> codes;
    for (QStringView code : row().supportedLanguages)
        codes.append(code.toString());
    return codes;
}

std::optional<QString> LocalEmbeddingModelId::retrievalQueryInstruction() const
{
    // MiniLM's row has an empty instruction, so it yields nullopt.
    if (row().retrievalQueryInstruction.isEmpty())
        return std::nullopt;
    return row().retrievalQueryInstruction.toString();
}

QList<LocalEmbeddingArtifact> LocalEmbeddingModelId::artifacts() const
{
    QList<LocalEmbeddingArtifact> files;
    // Table order is kept, and each path is marked required.
    for (QStringView path : row().requiredArtifacts)
        files.append({path.toString(), true});
    return files;
}

} // namespace orvix
