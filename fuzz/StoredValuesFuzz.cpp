// Record values as a store file may hold them (written by another build, or damaged): the first byte picks the
// property type and the column's type, the rest is the column's bytes. A value that cannot be read must give
// nothing, never a crash.

#include "FuzzSupport.h"
#include "modes/TranscriptionMode.h"
#include "store/StoreValue.h"
#include "tools/ToolDefinition.h"
#include "transcripts/AudioRecording.h"
#include "transcripts/Transcript.h"

using namespace orvix;
using store::SqlValue;
using store::StoreTraits;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::initialiseOnce();
    fuzz::FuzzInput input(data, size);
    const quint8 selector = input.byte();
    SqlValue value;
    value.type = SqlValue::Type(selector % 5);
    value.bytes = input.rest();
    value.integer = value.bytes.size() >= 8 ? *reinterpret_cast<const qint64*>(value.bytes.constData()) : 0;
    value.real = value.bytes.size() >= 8 ? *reinterpret_cast<const double*>(value.bytes.constData()) : 0;
    switch ((selector / 5) % 10) {
    case 0:
        (void)StoreTraits<std::optional<ModelConfig>>::fromSql(value);
        break;
    case 1:
        (void)StoreTraits<std::optional<DiarizedTranscript>>::fromSql(value);
        break;
    case 2:
        (void)StoreTraits<Transcript::Words>::fromSql(value);
        break;
    case 3:
        (void)StoreTraits<QList<float>>::fromSql(value);
        break;
    case 4:
        (void)StoreTraits<QStringList>::fromSql(value);
        break;
    case 5:
        (void)StoreTraits<QDateTime>::fromSql(value);
        break;
    case 6:
        (void)StoreTraits<std::optional<QUuid>>::fromSql(value);
        break;
    case 7:
        (void)StoreTraits<TranscriptionStatus>::fromSql(value);
        break;
    case 8:
        (void)StoreTraits<ToolTypeCase>::fromSql(value);
        break;
    case 9:
        (void)StoreTraits<QUrl>::fromSql(value);
        break;
    }
    return 0;
}
