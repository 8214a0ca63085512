#pragma once

#include "DialogRunner.h"
#include "DocServer.h"
#include "ImageView_p.h"
#include "Prompter.h"
#include "TempConfigHome.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList &list, std::ostream *os)
{
    *os << '{' << list.join(QStringLiteral(" | ")).toStdString() << '}';
}
QT_END_NAMESPACE

namespace scrivio::test
{

// A document server on 127.0.0.1 serving a small folder of documents, and controls created as a
// container creates them: scripted boxes and dialogs, a private settings folder, a log file.
// Documents: 4711 (5 pages), 4712 (3 pages), 12 and 13 (2 pages each); every page a PNG of a
// few KB, so the control takes it for a page and not for a text answer.
class RoadFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    // Every box was answered from the script and every scripted answer was used.
    void TearDown() override;

    // Starts the server with extra switches (fault switches, --ic-item ...).
    void startServer(const QStringList &switches = {});
    QString engineUrl() const { return server->engineUrl(); }
    std::unique_ptr<ImageView> makeControl();

    // The requests the server has answered, in order: "IC", "PC 4711", "GP 4711 1".
    QStringList serverRequests() const;
    // The requests answered since the given count of requests.
    QStringList serverRequestsFrom(qsizetype first) const { return serverRequests().mid(first); }
    QString controlLog() const;
    // Lines of the control log that contain the text.
    QStringList controlLogLines(const QString &containing) const;
    static QStringList pagePaths(const ImageView &view);
    static QStringList pending(const ImageView &view);
    static bool waitIdle(const ImageView &view);
    // The files in the control's page folder.
    static QStringList pageFolderFiles(const ImageView &view);
    static QString defaultKey() { return QString::fromLatin1(ImageViewPrivate::kDefaultPublicKeySettingDefault); }

    TempConfigHome config;
    QTemporaryDir temp;
    QString docs;
    QString serverLogPath;
    QString controlLogPath;
    std::unique_ptr<DocServer> server;
    ScriptedPrompter prompter;
    ScriptedDialogRunner dialogs;
};

} // namespace scrivio::test
