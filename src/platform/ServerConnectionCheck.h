#pragma once

// The connection check of the settings for the servers a user runs on their own computer: the speech
// server (file and live recognition) and the language-model server (the assistants). It asks the server
// what it is and tries the call the application will make, and says in Japanese what answered.
//
// Design note
// - Both checks first ask "<address>/v1/models" (a GET): its reply gives the models the server offers and
//   its "Server" header the program that answered; a server without that call is not at fault.
// - The speech check then sends one second of silence to the transcription endpoint, exactly as a
//   recording would be sent; the check passes when that reply is a transcription reply.
// - The language-model check passes when the model list came back; a server without the list is asked one
//   tiny chat completion (one token) instead.
// - A model name that the list does not hold is said, without failing the check: several servers serve
//   whatever model they loaded, whatever the request names.
// - The checks block (a worker thread, never the main thread) for at most about twice `timeoutMs`.

#include <QString>
#include <QStringList>

namespace ServerConnectionCheck {

struct Result {
    bool ok = false;
    // What answered, or why nothing did: one to three Japanese sentences for the settings sheet.
    QString summary;
    // The "Server" header of the reply (the program's own name), when there was one.
    QString serverName;
    // The model ids "/v1/models" listed, in its order.
    QStringList models;
};

// The text for an address that cannot be used (empty, or neither https nor http on this computer); an
// empty string for an acceptable one.
QString addressProblem(const QString& address);

Result checkSpeechServer(const QString& address, const QString& modelName, int timeoutMs = 30'000);
Result checkLanguageModelServer(const QString& address, const QString& modelName, int timeoutMs = 30'000);

} // namespace ServerConnectionCheck
