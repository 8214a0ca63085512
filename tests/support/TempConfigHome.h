#pragma once

#include <QByteArray>
#include <QTemporaryDir>

namespace scrivio::test
{

// Points XDG_CONFIG_HOME at a fresh temporary folder for the lifetime of the object and puts the
// previous value back afterwards, so a test's settings never touch the user's own.
class TempConfigHome
{
public:
    TempConfigHome()
        : mHadPrevious(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
        , mPrevious(qgetenv("XDG_CONFIG_HOME"))
    {
        qputenv("XDG_CONFIG_HOME", mDir.path().toLocal8Bit());
    }
    ~TempConfigHome()
    {
        if (mHadPrevious)
            qputenv("XDG_CONFIG_HOME", mPrevious);
        else
            qunsetenv("XDG_CONFIG_HOME");
    }
    TempConfigHome(const TempConfigHome &) = delete;
    TempConfigHome &operator=(const TempConfigHome &) = delete;

    QString path() const { return mDir.path(); }
    bool isValid() const { return mDir.isValid(); }

private:
    QTemporaryDir mDir;
    bool mHadPrevious;
    QByteArray mPrevious;
};

} // namespace scrivio::test
