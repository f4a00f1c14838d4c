// The local model server's chat reply: any body fails with the invalid-reply error or gives a record that
// has the asked shape.

#include "FuzzSupport.h"
#include "platform/LocalLanguageModel.h"

#include <QJsonObject>

namespace {
// Builds the schema once, in function-local statics: a Plan with a string theme and an array of
// Topic objects. Each Topic holds a string, an integer, a number and a boolean, so a single reply
// can exercise every scalar kind as well as nesting.
const GenerationSchema& schema() {
    static const GenerationSchema topic = GenerationSchema::object(
        QStringLiteral("Topic"),
        {GenerationSchema::property(QStringLiteral("title"), QStringLiteral("見出し"),
                                    GenerationSchema::string()),
         GenerationSchema::property(QStringLiteral("minutes"), QStringLiteral("分"),
                                    GenerationSchema::integer()),
         GenerationSchema::property(QStringLiteral("weight"), QStringLiteral("重み"),
                                    GenerationSchema::number()),
         GenerationSchema::property(QStringLiteral("live"), QStringLiteral("生"),
                                    GenerationSchema::boolean())});
    // plan embeds topic through arrayOf, so topic has to be initialised first; both are
    // initialised on the first call, in declaration order.
    static const GenerationSchema plan = GenerationSchema::object(
        QStringLiteral("Plan"), {GenerationSchema::property(QStringLiteral("theme"), QStringLiteral("テーマ"),
                                                            GenerationSchema::string()),
                                 GenerationSchema::property(QStringLiteral("topics"), QStringLiteral("話題"),
                                                            GenerationSchema::arrayOf(topic))});
    return plan;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const QByteArray body = FuzzSupport::bytes(data, size).toByteArray();
    QJsonObject record;
    try {
        // parseReply either returns an object or throws LanguageModelError. A thrown code other
        // than invalidReply is a finding.
        record = LocalLanguageModel::parseReply(body, schema());
    } catch (const LanguageModelError& e) {
        FUZZ_CHECK(e.code() == int(LanguageModelCode::invalidReply));
        return 0;
    }
    QString where;
    // Whatever matches writes into where becomes the failure detail.
    FUZZ_CHECK(schema().matches(record, &where), where);
    return 0;
}
