// What a document load needs before it asks the server anything: a usable temp folder for its
// pages, and a key. Without them the person is told at the load.
#include "AppInfo.h"
#include "EndedProcess.h"
#include "RoadFixture.h"
#include "SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace scrivio::test
{

namespace
{

    QString text(const char *latin1)
    {
        return QString::fromLatin1(latin1);
    }

    class LoadPreconditions : public RoadFixture
    {
    protected:
        void SetUp() override
        {
            RoadFixture::SetUp();
            mHadTmpDir = qEnvironmentVariableIsSet("TMPDIR");
            mTmpDir = qgetenv("TMPDIR");
            mWorkingDir = QDir::currentPath();
        }
        void TearDown() override
        {
            if (mHadTmpDir)
                qputenv("TMPDIR", mTmpDir);
            else
                qunsetenv("TMPDIR");
            QDir::setCurrent(mWorkingDir);
            RoadFixture::TearDown();
        }
        // The text of the load's box: the procedure, then the number and the description.
        static QString loadBox(qint32 number, const QString &description)
        {
            return text("ScrivioInet.ImageView.LoadDocumentByDocID reports the following error:\n")
                + QString::number(number) + QLatin1Char(' ') + description;
        }

    private:
        bool mHadTmpDir = false;
        QByteArray mTmpDir;
        QString mWorkingDir;
    };

} // namespace

// A $TMPDIR that names no folder: nothing is made or removed anywhere else (not in the working
// directory, where a folder named like a left-behind one of ours waits), and the first load says
// why it cannot go on, records the error and logs it, without asking the server anything.
TEST_F(LoadPreconditions, AnUnusableTempFolderIsReportedAtTheFirstLoad)
{
    startServer();
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString leftBehind = text("scrivio-") + QString::number(endedPid()) + text("-abc123");
    ASSERT_TRUE(QDir(work.path()).mkpath(leftBehind));
    const QString plainFile = temp.filePath(text("plain-file"));
    QFile plain(plainFile);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();

    struct Case {
        QString tmpDir;
        QString description;
    };
    const QString missing = temp.filePath(text("missing"));
    const Case cases[] = {
        {missing, text("The temporary folder \"") + missing + text("\" does not exist.")},
        {plainFile, text("The temporary folder \"") + plainFile + text("\" is not a folder.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tmpDir.toStdString());
        qputenv("TMPDIR", QFile::encodeName(c.tmpDir));
        ASSERT_TRUE(QDir::setCurrent(work.path()));
        auto view = makeControl();
        prompter.queue(Prompter::Abort);
        EXPECT_EQ(view->LoadDocumentByDocID(4711, 1, engineUrl()), 75);
        ASSERT_FALSE(prompter.boxes().isEmpty());
        EXPECT_EQ(prompter.boxes().last().text, loadBox(75, c.description));
        EXPECT_EQ(prompter.boxes().last().buttons, Prompter::Buttons::AbortRetryIgnore);
        QVariant number, source, description;
        view->GetLastError(number, source, description);
        EXPECT_EQ(number.toInt(), 75);
        EXPECT_EQ(description.toString(), c.description);
        EXPECT_FALSE(controlLogLines(c.description).isEmpty());
        EXPECT_TRUE(serverRequests().isEmpty());
        EXPECT_EQ(view->DocID(), 4711);
        view->Terminate();
        view.reset();
        EXPECT_EQ(QDir(work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList {leftBehind});
    }
}

// An empty "DefaultPublicKey" gives a control without a key: the load says so and sends nothing.
TEST_F(LoadPreconditions, AnEmptyDefaultKeyIsReportedAtTheLoad)
{
    startServer();
    SettingsStore().save(AppInfo::title(), text("Settings"), text("DefaultPublicKey"), QString());
    auto view = makeControl();
    EXPECT_TRUE(view->PublicKey().isEmpty());
    prompter.queue(Prompter::Abort);
    const qint32 kInvalidKeyLength = qint32(0x80040000u) + 2000;
    EXPECT_EQ(view->LoadDocumentByDocID(4711, 1, engineUrl()), kInvalidKeyLength);
    ASSERT_EQ(prompter.boxes().size(), 1);
    EXPECT_EQ(prompter.boxes()[0].text,
        loadBox(kInvalidKeyLength,
            text("Invalid public key length. The key text is empty: set PublicKey, or the setting "
                 "\"DefaultPublicKey\" in section \"Settings\".")));
    EXPECT_TRUE(serverRequests().isEmpty());
}

} // namespace scrivio::test
