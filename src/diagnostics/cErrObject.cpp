/*
 * Keeps the last recorded error with its extra data lines and hands it out as text, table, XML or
 * exception. Push copies the fields of a PlatformError and can report it to the log; the output
 * methods read those same fields. Push leaves the extra data lines in place, so they stay with the
 * object until Clear.
 */
#include "cErrObject.h"

#include "Prompter.h"
#include "cLogEvent.h"

#include <QDomDocument>
#include <QXmlStreamWriter>

namespace scrivio
{

cErrObject::cErrObject(QObject *parent)
    : QObject(parent)
{
    Clear();
}

cErrObject::~cErrObject()
{
    mExtraData.clear();
    mLog.clear();
}

// Null detaches the log. An object of another type raises a type mismatch before mLog changes, so
// the earlier log stays in use.
void cErrObject::setLog(QObject *log)
{
    if (log && !qobject_cast<cLogEvent *>(log))
        throw PlatformError::standard(err::kTypeMismatch);
    mLog = qobject_cast<cLogEvent *>(log);
}

cLogEvent *cErrObject::Log() const
{
    return mLog.data();
}

QString cErrObject::ShortErrStr() const
{
    return QString::number(mNumber) + QLatin1Char(' ') + mDescription;
}

QString cErrObject::LongErrStr() const
{
    return mProcedureName + QStringLiteral(" reports the following error:\r\n") + QString::number(mNumber)
        + QLatin1Char(' ') + mDescription;
}

void cErrObject::AddData(const QString &line)
{
    try {
        // Entry 0 is the placeholder set by Clear, so size() - 1 counts the real lines. The
        // overflow error is caught below and reported by prompter or log instead of reaching the
        // caller.
        if (mExtraData.size() - 1 >= kMaxExtraLines)
            throw PlatformError::standard(err::kOverflow);
        mExtraData.append(line);
        LogEvent(QStringLiteral("     ") + line, cLogEvent::kInformation);
    } catch (const PlatformError &) {
        const QString text = QStringLiteral("cErrObject.AddData failed to add the data item ") + line;
        if (mPrompter)
            mPrompter->ask(text, Prompter::Buttons::OK, Prompter::Icon::None, QString());
        else
            LogEvent(text, cLogEvent::kError);
    }
}

void cErrObject::Clear()
{
    mNumber = 0;
    mHelpContext = 0;
    mDescription.clear();
    mSource.clear();
    mHelpFile.clear();
    // The single empty entry keeps real lines starting at index 1, where the loops of ToXML and
    // ToXMLText begin.
    mExtraData = QStringList {QString()};
}

qint32 cErrObject::Push(const PlatformError &error, const QString &procedureName, bool log)
{
    mProcedureName = procedureName;
    mNumber = error.number();
    mDescription = error.description();
    // The procedure name is appended to an existing source, building a trail: source "Reader"
    // pushed by "cView.Open" becomes "Reader.cView.Open".
    mSource = error.source().isEmpty() ? procedureName : error.source() + QLatin1Char('.') + procedureName;
    mHelpContext = error.helpContext();
    mHelpFile = error.helpFile();
    if (mLog && log) {
        mLog->LogEvent(QStringLiteral("Auto Error Report: ") + procedureName
                + QStringLiteral(" reports the following error: ") + QString::number(mNumber) + QLatin1Char(' ')
                + mDescription,
            cLogEvent::kError);
    }
    return mNumber;
}

Recordset cErrObject::ToRecordset() const
{
    Recordset table;
    table.appendColumn(QStringLiteral("Number"), Recordset::kInteger);
    // The column widths are the lengths of the current texts, so they differ from one error to the
    // next. Extra data and help fields are not part of the table.
    table.appendColumn(QStringLiteral("Source"), Recordset::kVarChar, mSource.size());
    table.appendColumn(QStringLiteral("Description"), Recordset::kVarChar, mDescription.size());
    table.setValue(QStringLiteral("Number"), mNumber);
    table.setValue(QStringLiteral("Source"), mSource);
    table.setValue(QStringLiteral("Description"), mDescription);
    return table;
}

QDomElement cErrObject::ToXML() const
{
    // An element holds no reference on the document that made it: it is made by a document that
    // lives as long as the thread, so that ownerDocument() of any element handed out stays valid.
    // Elements not attached to it are freed with their last handle; the document keeps none of them.
    thread_local QDomDocument doc;
    QDomElement error = doc.createElement(QStringLiteral("error"));
    error.setAttribute(QStringLiteral("number"), QString::number(mNumber));
    error.setAttribute(QStringLiteral("source"), mSource);
    error.setAttribute(QStringLiteral("description"), mDescription);
    for (qsizetype i = 1; i < mExtraData.size(); ++i) {
        QDomElement extra = doc.createElement(QStringLiteral("extradata"));
        extra.appendChild(doc.createTextNode(mExtraData[i]));
        error.appendChild(extra);
    }
    return error;
}

// Writes the same element as ToXML straight to a string, without an XML declaration since no
// document start is written. The writer escapes special characters, so "<" in a description
// becomes "&lt;".
QString cErrObject::ToXMLText() const
{
    QString text;
    QXmlStreamWriter xml(&text);
    xml.writeStartElement(QStringLiteral("error"));
    xml.writeAttribute(QStringLiteral("number"), QString::number(mNumber));
    xml.writeAttribute(QStringLiteral("source"), mSource);
    xml.writeAttribute(QStringLiteral("description"), mDescription);
    for (qsizetype i = 1; i < mExtraData.size(); ++i)
        xml.writeTextElement(QStringLiteral("extradata"), mExtraData[i]);
    xml.writeEndElement();
    return text;
}

// The source passed on already contains the procedure name that Push added.
PlatformError cErrObject::toError() const
{
    return PlatformError(mNumber, mDescription, mSource, mHelpFile, mHelpContext);
}

void cErrObject::ReRaise() const
{
    // Number 0 means no error is recorded; the call then returns normally, so callers must not
    // count on it to throw.
    if (mNumber != 0)
        throw toError();
}

void cErrObject::LogEvent(const QString &text, qint32 type)
{
    // Without a log the text is dropped silently.
    if (mLog)
        mLog->LogEvent(text, type);
}

} // namespace scrivio
