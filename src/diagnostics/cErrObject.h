#pragma once

#include "PlatformError.h"
#include "Recordset.h"

#include <QDomElement>
#include <QObject>
#include <QPointer>
#include <QStringList>

namespace scrivio
{

class Prompter;
class cLogEvent;

// The last error any part of the control handled: number, description, source, help file and
// context, the procedure that recorded it, and extra context lines. One instance is shared by all
// objects of a control; Push records, writes an "Auto Error Report: " line, and returns the number.
class cErrObject : public QObject
{
    Q_OBJECT
public:
    static constexpr qint32 kMaxExtraLines = 32767;

    explicit cErrObject(QObject *parent = nullptr);
    ~cErrObject() override;

    // Accepts nothing or a cLogEvent; any other object is error 13 and the log stays as it was.
    void setLog(QObject *log);
    cLogEvent *Log() const;
    // Where AddData shows its failure box; without one the failure is written to the log instead.
    void setPrompter(Prompter *prompter) { mPrompter = prompter; }

    QString ProcedureName() const { return mProcedureName; }
    QString Description() const { return mDescription; }
    qint32 HelpContext() const { return mHelpContext; }
    QString HelpFile() const { return mHelpFile; }
    qint32 Number() const { return mNumber; }
    QString Source() const { return mSource; }
    QString ShortErrStr() const;
    QString LongErrStr() const;

    void AddData(const QString &line);
    void Clear();
    qint32 Push(const PlatformError &error, const QString &procedureName, bool log = true);
    Recordset ToRecordset() const;
    // The "error" element, created in (but not attached to) a document that lives as long as the
    // thread, so its ownerDocument() stays valid after the call. QDom does not
    // keep the order of attributes when it writes them; ToXMLText() does.
    QDomElement ToXML() const;
    // The same element as XML text, attributes in the order number, source, description, then one
    // extradata child per line: <error number="53" source="..." description="..."><extradata>...
    QString ToXMLText() const;
    // Throws the recorded error as a PlatformError; does nothing when the number is 0.
    void ReRaise() const;
    void LogEvent(const QString &text, qint32 type);

    // The extra data lines, slot 0 being the empty entry: extraData()[1] is the first line.
    const QStringList &extraData() const { return mExtraData; }
    // The recorded error as an exception value (number, description, source, help file, context).
    PlatformError toError() const;

private:
    QString mProcedureName;
    QString mDescription;
    QString mSource;
    qint32 mHelpContext = 0;
    QString mHelpFile;
    qint32 mNumber = 0;
    QPointer<cLogEvent> mLog;
    Prompter *mPrompter = nullptr;
    QStringList mExtraData;
};

} // namespace scrivio
