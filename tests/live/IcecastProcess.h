#pragma once

// A real Icecast 2 server on loopback for one test (or benchmark): a free port, a configuration written
// into the given folder (logs there too), the server started as a child process and stopped with its
// owner. Run as root, the server drops to the package's "icecast2" user, so the folder is opened to it.

#include "../support/HelperProcess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <sys/stat.h>
#include <unistd.h>

class IcecastProcess {
public:
    static QString program() { return QStandardPaths::findExecutable(QStringLiteral("icecast2")); }

    IcecastProcess(const QString& folder, const QString& sourcePassword) : m_folder(folder) {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        m_port = probe.serverPort();
        probe.close();
        ::chmod(QFile::encodeName(folder).constData(), 0777);
        QString owner;
        if (::geteuid() == 0) {
            owner = QStringLiteral("<changeowner><user>icecast2</user><group>icecast</group></changeowner>");
        }
        const QString config = QStringLiteral(R"(<icecast>
  <limits><clients>20</clients><sources>4</sources><queue-size>8388608</queue-size>
    <burst-size>4194304</burst-size><source-timeout>20</source-timeout><header-timeout>15</header-timeout></limits>
  <authentication><source-password>%1</source-password>
    <admin-user>admin</admin-user><admin-password>admin-%3</admin-password></authentication>
  <hostname>127.0.0.1</hostname>
  <listen-socket><port>%2</port><bind-address>127.0.0.1</bind-address></listen-socket>
  <fileserve>0</fileserve>
  <paths><basedir>%4</basedir><logdir>%4</logdir><webroot>%4</webroot><adminroot>%4</adminroot></paths>
  <logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog><loglevel>2</loglevel></logging>
  <security><chroot>0</chroot>%5</security>
</icecast>
)")
                                   .arg(sourcePassword)
                                   .arg(m_port)
                                   .arg(QString::number(::getpid()))
                                   .arg(folder)
                                   .arg(owner);
        const QString path = QDir(folder).filePath(QStringLiteral("icecast.xml"));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(config.toUtf8());
        }
        file.close();
        if (owner.isEmpty()) {
            m_process.setProgram(program());
            m_process.setArguments({QStringLiteral("-c"), path});
        } else {
            // The server's change of user clears the parent-death signal: a shell of ours stays its parent,
            // and ends it when the signal reaches the shell.
            m_process.setProgram(QStringLiteral("/bin/sh"));
            m_process.setArguments({QStringLiteral("-c"),
                                    QStringLiteral("trap 'kill $server' TERM; \"$0\" -c \"$1\" & server=$!; "
                                                   "wait $server"),
                                    program(), path});
        }
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        HelperProcess::endWithThisProgram(m_process);
        m_process.start();
    }

    ~IcecastProcess() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished(2000);
            }
        }
    }

    // Waits until the server takes connections.
    bool waitUntilReady(int ms = 10000) {
        for (int waited = 0; waited < ms; waited += 100) {
            if (m_process.state() == QProcess::NotRunning) {
                return false;
            }
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, m_port);
            if (socket.waitForConnected(200)) {
                return true;
            }
            QThread::msleep(100);
        }
        return false;
    }

    quint16 port() const { return m_port; }
    QString output() { return QString::fromUtf8(m_process.readAll()); }
    QString errorLog() const {
        QFile log(QDir(m_folder).filePath(QStringLiteral("error.log")));
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }

private:
    QString m_folder;
    quint16 m_port = 0;
    QProcess m_process;
};
