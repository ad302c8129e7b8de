#pragma once

#include "RawEnum.h"
#include "store/StoreValue.h"

namespace orvix {

// Where a transcript came from.
class TranscriptionSourceType {
public:
    enum Value { dictation, file };
    struct Row {
        Value value;
        QStringView rawValue;
    };
    static constexpr Row table[] = {{dictation, u"dictation"}, {file, u"file"}};
    ORVIX_RAW_ENUM(TranscriptionSourceType)
};

} // namespace orvix

namespace orvix::store {

// A stored source that names no case reads as no source, not as the declared
// default: the optional column means "unknown origin" there.
template <>
struct StoreTraits<std::optional<TranscriptionSourceType>> {
    static constexpr SqlValue::Type column = SqlValue::Type::text;
    static SqlValue toSql(const std::optional<TranscriptionSourceType>& v)
    {
        return v ? SqlValue::fromText(v->rawValue()) : SqlValue{};
    }
    static std::optional<std::optional<TranscriptionSourceType>> fromSql(const SqlValue& v)
    {
        if (v.type != SqlValue::Type::text)
            return std::optional<TranscriptionSourceType>();
        return std::optional<std::optional<TranscriptionSourceType>>(
            std::in_place, TranscriptionSourceType::fromRawValue(QString::fromUtf8(v.bytes)));
    }
};

} // namespace orvix::store
