/*
 * Implements the scripted language model. The setters fill a queue of replies and failures, a
 * default reply, an availability and a hook, all under one mutex, and respond() consumes them.
 * respond() decides everything while locked, then unlocks before it runs the hook and delivers the
 * outcome. Because of that, the hook may call calls() or callCount() without deadlocking on the
 * non-recursive std::mutex.
 */
#include "platform/ScriptedLanguageModel.h"

void ScriptedLanguageModel::setAvailability(Availability availability) {
    std::lock_guard lock(m_mutex);
    m_availability = availability;
}

void ScriptedLanguageModel::enqueueReply(const QJsonObject& reply) {
    std::lock_guard lock(m_mutex);
    m_queue.append(reply);
}

void ScriptedLanguageModel::enqueueFailure(std::exception_ptr error) {
    std::lock_guard lock(m_mutex);
    m_queue.append(error);
}

void ScriptedLanguageModel::setDefaultReply(const QJsonObject& reply) {
    std::lock_guard lock(m_mutex);
    m_defaultReply = reply;
}

void ScriptedLanguageModel::setBeforeReturn(std::function<void()> hook) {
    std::lock_guard lock(m_mutex);
    m_beforeReturn = std::move(hook);
}

QList<ScriptedLanguageModel::Call> ScriptedLanguageModel::calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
}

qsizetype ScriptedLanguageModel::callCount() const {
    std::lock_guard lock(m_mutex);
    return m_calls.size();
}

LanguageModel::Availability ScriptedLanguageModel::availability() const {
    std::lock_guard lock(m_mutex);
    return m_availability;
}

QJsonObject ScriptedLanguageModel::respond(const LanguageModelRequest& request) {
    std::variant<QJsonObject, std::exception_ptr> outcome;
    std::function<void()> hook;
    {
        std::lock_guard lock(m_mutex);
        // Throws before recording, so a request made while unavailable leaves calls() and the
        // queue untouched.
        if (m_availability != Availability::available) {
            throw LanguageModelError::unavailable();
        }
        m_calls.append(Call{request.instructions, request.prompt, request.schema.name(),
                            request.schema.jsonSchema(), request.includeSchemaInPrompt, request.options});
        // The queue comes first, then the default: with two queued replies and a default set, the
        // third request onward gets the default.
        if (!m_queue.isEmpty()) {
            outcome = m_queue.takeFirst();
        } else if (m_defaultReply) {
            outcome = *m_defaultReply;
        } else {
            outcome = std::make_exception_ptr(
                LanguageModelError::invalidReply(QStringLiteral("no scripted reply")));
        }
        hook = m_beforeReturn;
    }
    if (hook) {
        hook();
    }
    if (const auto* error = std::get_if<std::exception_ptr>(&outcome)) {
        std::rethrow_exception(*error);
    }
    const QJsonObject& reply = std::get<QJsonObject>(outcome);
    QString where;
    // Queued and default replies alike must match the schema; a mismatch throws invalidReply
    // naming the place reported in `where`.
    if (!request.schema.matches(reply, &where)) {
        throw LanguageModelError::invalidReply(QStringLiteral("scripted reply does not match at ") + where);
    }
    return reply;
}
