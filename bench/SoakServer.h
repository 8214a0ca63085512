#pragma once

// The document server program as a child process serving freshly made samples, so that the
// soak run's figures are those of the process holding the control alone: the server's threads,
// buffers and the drawing of the samples do not share its memory, descriptors or CPU time.
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

namespace scrivio::bench
{

class ChildServer
{
public:
    ~ChildServer() { stop(); }

    bool start(const QString &program, QString *error)
    {
        qputenv("XDG_CONFIG_HOME", mDir.filePath(QStringLiteral("config")).toLocal8Bit());
        const QString docs = mDir.filePath(QStringLiteral("docs"));
        mProcess.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        mProcess.start(program,
            {QStringLiteral("--make-samples"),
                docs,
                QStringLiteral("--docs"),
                docs,
                QStringLiteral("--listen"),
                QStringLiteral("127.0.0.1:0")});
        if (!mProcess.waitForStarted(30000)) {
            *error = program + QStringLiteral(": ") + mProcess.errorString();
            return false;
        }
        const QDeadlineTimer deadline(120000);
        QByteArray output;
        while (!output.contains('\n')) {
            if (deadline.hasExpired() || mProcess.state() != QProcess::Running) {
                *error = QStringLiteral("the document server did not report READY");
                return false;
            }
            mProcess.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
            output += mProcess.readAllStandardOutput();
        }
        const QString line = QString::fromUtf8(output.left(output.indexOf('\n'))).trimmed();
        if (!line.startsWith(QLatin1String("READY "))) {
            *error = QStringLiteral("the document server said: ") + line;
            return false;
        }
        mEngineUrl = line.mid(6);
        return true;
    }

    void stop()
    {
        if (mProcess.state() == QProcess::NotRunning)
            return;
        mProcess.terminate();
        if (!mProcess.waitForFinished(10000)) {
            mProcess.kill();
            mProcess.waitForFinished(10000);
        }
    }

    QString engineUrl() const { return mEngineUrl; }

private:
    QTemporaryDir mDir;
    QProcess mProcess;
    QString mEngineUrl;
};

} // namespace scrivio::bench
