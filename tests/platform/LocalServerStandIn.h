#pragma once

// A loopback HTTP/1.1 server on a thread of its own, standing in for the model and speech servers a user
// runs: it captures every request and answers each path as scripted (a reply, a dropped connection, or
// no answer at all). Being on its own thread, it answers while the test thread blocks in a call.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QThread>
#include <memory>

class LocalServerStandIn {
public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QMap<QByteArray, QByteArray> headers; // lower-case names
        QByteArray body;
        QJsonObject json() const;
        // The parts of a multipart/form-data body: name -> values in order (a file's value is its bytes).
        QList<std::pair<QString, QByteArray>> formParts() const;
        QByteArray formValue(const QString& name) const;
        QList<QByteArray> formValues(const QString& name) const;
    };
    enum class Behaviour { reply, drop, hang };
    struct Reply {
        Behaviour behaviour = Behaviour::reply;
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
    };

    LocalServerStandIn();
    ~LocalServerStandIn();

    // "http://127.0.0.1:<port>"
    QString address() const;
    // Every request to `path` gets `reply` (until set again).
    void setReply(const QByteArray& path, const Reply& reply);
    // The next requests to `path` get these replies in turn, then the standing one.
    void queueReply(const QByteArray& path, const Reply& reply);
    QList<Request> requests() const;
    // Every reply from now on names the server so in its "Server" header (none when empty).
    void setServerName(const QByteArray& name);

    static Reply json(const QJsonObject& object, int status = 200);
    static Reply dropped() { return Reply{Behaviour::drop, 0, {}, {}}; }
    static Reply silent() { return Reply{Behaviour::hang, 0, {}, {}}; }

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
    QThread m_thread;
    quint16 m_port = 0;
};
