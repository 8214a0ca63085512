/*
 * Builds a JSON description of the control from fixed tables of properties, methods and events.
 * typeLibrary() walks the tables in order, joins each property with its entry in the property bag
 * when there is one, and takes the enums from Qt's meta-object. It uses no state of a particular
 * control. The tables are kept by hand, so a member added to or changed in the interface needs its
 * row changed as well, while enum members follow their declaration.
 */
#include "ImageView_p.h"

#include <QJsonArray>
#include <QMetaEnum>

// The control's type library: every member of the host interface with its dispatch id and help
// string, in interface order. The viewer prints it with --typelib.

namespace scrivio
{

namespace
{

    // One property as the host sees it. The texts are string literals, so the pointers stay valid
    // for the whole run; they are converted as Latin-1 and must keep to those characters.
    struct PropertyRow {
        const char *name;
        // The host's type name, not the C++ one: Long stands for qint32, Integer for qint16 and
        // text for QString.
        const char *type;
        // Split at the commas without trimming, so a blank after a comma would end up in the
        // output: "put,get" becomes the two entries put and get.
        const char *accessors; // in dual-layout order
        quint32 dispid;
        const char *help;
    };

    // Row order is output order. The ids are written out, not counted, and have a gap:
    // PrintPageSelection has 0x68030025 and the next row, DocID, 0x6803001F. A new row needs an id
    // of its own and must leave the others alone, since callers may have bound to them. The name
    // must match the bag entry's property exactly, or the persisted part is left out.
    const PropertyRow kProperties[] = {
        {"PrefetchPages",
            "Long",
            "put,get",
            0x6803002A,
            "Number of pages after the shown page that are fetched in the background (0 to 32, 0 for none)."},
        {"MachineName", "text", "get", 0x68030029, ""},
        {"UserLogin", "text", "get", 0x68030028, ""},
        {"NoR", "Boolean", "put,get", 0x68030027, ""},
        {"PrintPageCount", "Integer", "get", 0x68030026, ""},
        {"PrintPageSelection", "text", "get", 0x68030025, ""},
        {"DocID", "Long", "get,put", 0x6803001F, ""},
        {"Page", "Long", "get,put", 0x6803001E, ""},
        {"PageCount", "Long", "get", 0x6803001D, ""},
        {"DfPrintAllPages", "Boolean", "put,get", 0x6803001C, ""},
        {"DfPrintPaperSize", "fpPaperSize", "put,get", 0x6803001B, ""},
        {"PrintPageNumStyle", "fpPageNumStyle", "put,get", 0x6803001A, ""},
        {"ThumbsAvailable", "Boolean", "put,get", 0x68030019, ""},
        {"PrintCancelJob", "Boolean", "put,get", 0x68030018, ""},
        {"PrintCapFontSize", "Integer", "put,get", 0x68030017, ""},
        {"PrintPageNums", "Boolean", "put,get", 0x68030016, ""},
        {"PrintImageDesc", "text", "put,get", 0x68030015, ""},
        {"PrintCoverSheet",
            "Boolean",
            "put,get",
            0x68030014,
            "If true, a coversheet will be printed for each print job."},
        {"PrintUserName",
            "text",
            "put,get",
            0x68030013,
            "Coversheet item:  User name or initials of the user who requested this print job."},
        {"PrintItemDesc", "text", "put,get", 0x68030012, "Coversheet item:  Description of print job item."},
        {"PrintFee", "text", "put,get", 0x68030011, "Coversheet item:  amount charged for this print job."},
        {"Delimiter", "text", "put,get", 0x68030010, "Delimiter used to build the request sent to the server."},
        {"PublicKey", "text", "put,get", 0x6803000F, ""},
        {"EncBytes", "Long", "put,get", 0x6803000E, "Number of bytes of the image file to encrypt.  -1 for all."},
        {"PrintCaption",
            "text",
            "put,get",
            0x6803000D,
            "Annotation that will be added to the top of each printed page."},
        {"EngineAddress", "text", "put,get", 0x6803000C, "URL of the Scrivio Inet Server asp page."},
        {"FetchDelay",
            "Long",
            "put,get",
            0x6803000B,
            "Delay from when a user selects a page to when the page is actually downloaded."},
        {"ResizeDelay",
            "Long",
            "put,get",
            0x6803000A,
            "If the user has grayscaling enabled, this delay is used to re-enable grayscaling after a resize event."},
        {"BorderStyle", "BorderStyleConstants", "putref,get", 0x68030009, ""},
        {"MinLogLevel",
            "LogEventLevel",
            "put,get",
            0x68030008,
            "If a logfile is specified, this is the minimum event level that will be logged."},
        {"LogFileName", "text", "put,get", 0x68030007, "If provided, a logfile will be written for debug purposes."},
        {"BookmarkAvailable", "Boolean", "put,get", 0x68030006, ""},
        {"BackColor", "OLE_COLOR", "get,put", 0x68030005, ""},
        {"ForeColor", "OLE_COLOR", "get,put", 0x68030004, ""},
        {"Enabled", "Boolean", "get,put", 0x68030003, ""},
        {"Font", "Font", "get,putref", 0x68030002, ""},
    };

    // One argument, used for methods and events alike.
    struct ArgRow {
        const char *name;
        const char *type;
        bool optional;
        // A text default needs its own quotes inside the literal: 1 is written "1", but an empty
        // text is written "\"\"".
        const char *defaultValue; // JSON text, nullptr when none
        // True where a value can travel back to the caller, such as the results of GetLastError or
        // the CancelJob answer of an event handler.
        bool byRef;
    };

    // One method; overloads share a single row, with the arguments that can be left out marked
    // optional, as for GetLastError.
    struct MethodRow {
        const char *name;
        const char *returns; // nullptr: none
        quint32 dispid;
        const char *help;
        QList<ArgRow> args;
    };

    const QList<MethodRow> &methods()
    {
        // Built on the first call, because the rows hold QLists and cannot be plain constant data
        // like the property table. The static lasts until the program ends, so the returned
        // reference may be kept.
        static const QList<MethodRow> rows = {
            {"Refresh", nullptr, 0x6003002A, "Reloads the image viewer window.", {}},
            {"clearCache", nullptr, 0x60030068, "", {}},
            {"Clear", "Long", 0x60030069, "Clears any loaded document from the viewer.", {}},
            {"LoadDocumentByDocID",
                "Long",
                0x6003006A,
                "Main document imaging function.  Loads the specified docid and page into the viewer.",
                {{"DocID", "Long", false, nullptr, false},
                    {"PageNum", "Integer", true, "1", false},
                    {"EngineAddress", "text", true, "\"\"", false}}},
            {"GetLastError",
                "Long",
                0x6003006B,
                "",
                {{"Number", "Variant", false, nullptr, true},
                    {"Source", "Variant", true, nullptr, true},
                    {"Description", "Variant", true, nullptr, true},
                    {"HelpFile", "Variant", true, nullptr, true},
                    {"HelpContext", "Variant", true, nullptr, true}}},
        };
        return rows;
    }

    // One event. Its id is a small number that goes into the output as a number, where properties
    // and methods get a hexadecimal text.
    struct EventRow {
        int id;
        const char *name;
        const char *help;
        QList<ArgRow> args;
    };

    const QList<EventRow> &events()
    {
        static const QList<EventRow> rows = {
            {1, "Click", "", {}},
            {2, "DblClick", "", {}},
            {3,
                "KeyDown",
                "",
                {{"KeyCode", "Integer", false, nullptr, true}, {"Shift", "Integer", false, nullptr, true}}},
            {4, "KeyPress", "", {{"KeyAscii", "Integer", false, nullptr, true}}},
            {5,
                "KeyUp",
                "",
                {{"KeyCode", "Integer", false, nullptr, true}, {"Shift", "Integer", false, nullptr, true}}},
            {6,
                "PrintJobBegin",
                "",
                {{"Pages", "Integer", false, nullptr, false},
                    {"sData", "text", false, nullptr, false},
                    {"CancelJob", "Boolean", false, nullptr, true}}},
            {7,
                "PrintJobBeginEX",
                "",
                {{"Pages", "Integer", false, nullptr, false},
                    {"SelectedPages", "text", false, nullptr, false},
                    {"sData", "text", false, nullptr, false},
                    {"CancelJob", "Boolean", false, nullptr, true}}},
            {8,
                "PrintJobFinish",
                "Fired after a print job is finished.",
                {{"Pages", "Integer", false, nullptr, false}, {"sData", "text", false, nullptr, false}}},
            {9, "PageChanged", "", {{"DocID", "Long", false, nullptr, false}, {"Page", "Long", false, nullptr, false}}},
            {10,
                "BookmarkRequested",
                "",
                {{"DocID", "Long", false, nullptr, false}, {"Page", "Long", false, nullptr, false}}},
        };
        return rows;
    }

    QString hex(quint32 v)
    {
        // Eight digits, padded with zeros: 0x1F becomes 0x0000001F. The prefix is added after
        // toUpper so that its x stays small.
        return QStringLiteral("0x") + QString::number(v, 16).toUpper().rightJustified(8, QLatin1Char('0'));
    }

    QJsonArray argsJson(const QList<ArgRow> &args)
    {
        // A member without arguments gives an empty array, so a reader finds args in each method
        // and event.
        QJsonArray result;
        for (const ArgRow &a : args) {
            QJsonObject o {{QStringLiteral("name"), QString::fromLatin1(a.name)},
                {QStringLiteral("type"), QString::fromLatin1(a.type)},
                {QStringLiteral("byRef"), a.byRef}};
            // Written only when true, unlike byRef, which is there for each argument; a reader
            // must take a missing key as false.
            if (a.optional)
                o.insert(QStringLiteral("optional"), true);
            // The brackets make the text a JSON document, since the parser wants an array or
            // object at the top: 1 is parsed as [1] and gives the number 1, a quoted text gives a
            // string. Text that cannot be parsed leaves an empty array, whose at(0) is undefined,
            // and inserting that adds no key.
            if (a.defaultValue)
                o.insert(QStringLiteral("default"),
                    QJsonDocument::fromJson(QByteArray("[") + a.defaultValue + "]").array().at(0));
            result.append(o);
        }
        return result;
    }

    // Lists an enum's names and values as the meta-object has them, so a new enumerator appears
    // without a change here. An invalid QMetaEnum has no keys and gives an empty member list, not
    // an error.
    QJsonObject enumJson(const QMetaEnum &e, bool help)
    {
        QJsonArray members;
        for (int i = 0; i < e.keyCount(); ++i) {
            QJsonObject m {
                {QStringLiteral("name"), QString::fromLatin1(e.key(i))}, {QStringLiteral("value"), e.value(i)}};
            // There is no separate help text for enumerators; the name is repeated as the help of
            // those enums that ask for it.
            if (help)
                m.insert(QStringLiteral("help"), QString::fromLatin1(e.key(i)));
            members.append(m);
        }
        return {{QStringLiteral("name"), QString::fromLatin1(e.enumName())},
            {QStringLiteral("type"), QStringLiteral("Long")},
            {QStringLiteral("members"), members}};
    }

} // namespace

QJsonDocument ImageView::typeLibrary()
{
    // Maps a property name to its place in the bag. The place is kept, not just the entry, because
    // it is written out below as the order.
    QMap<QString, qsizetype> bagIndexOf;
    for (qsizetype i = 0; i < ImageViewPrivate::bagEntries().size(); ++i)
        bagIndexOf.insert(ImageViewPrivate::bagEntries().at(i).property, i);

    QJsonArray properties;
    for (const PropertyRow &p : kProperties) {
        const QString name = QString::fromLatin1(p.name);
        QJsonObject o {{QStringLiteral("name"), name},
            {QStringLiteral("type"), QString::fromLatin1(p.type)},
            {QStringLiteral("accessors"),
                QJsonArray::fromStringList(QString::fromLatin1(p.accessors).split(QLatin1Char(',')))},
            {QStringLiteral("dispid"), hex(p.dispid)},
            {QStringLiteral("help"), QString::fromLatin1(p.help)}};
        // A property that is not in the bag is not saved with the control and gets no persisted
        // key at all.
        const auto index = bagIndexOf.constFind(name);
        if (index != bagIndexOf.constEnd()) {
            const ImageViewPrivate::BagEntry &entry = ImageViewPrivate::bagEntries().at(*index);
            const QString *bagKey = &entry.key;
            // The order counts from 1, so the first bag entry, at index 0, is written as 1. The
            // key may differ from the property name, and the tests below go by the key.
            QJsonObject bag {{QStringLiteral("key"), entry.key},
                {QStringLiteral("order"), qint64(*index + 1)},
                {QStringLiteral("default"), QJsonValue::fromVariant(entry.defaultValue)}};
            // For some entries the value in the table is not the whole story, because the default
            // is found at run time; defaultFrom tells the reader where it comes from.
            if (*bagKey == QLatin1String("Font"))
                bag.insert(QStringLiteral("defaultFrom"), QStringLiteral("the container's ambient font"));
            if (*bagKey == QLatin1String("PublicKey"))
                bag.insert(QStringLiteral("defaultFrom"),
                    QStringLiteral("setting ScrivioInet2/Settings/%1")
                        .arg(QString::fromLatin1(ImageViewPrivate::kDefaultPublicKeySetting)));
            if (*bagKey == QLatin1String("MinEventLevel"))
                bag.insert(QStringLiteral("note"), QStringLiteral("only while the event log object exists"));
            // Comes after the additions above because insert stores the object as it is now; a
            // later change to bag would not reach o.
            o.insert(QStringLiteral("persisted"), bag);
        }
        properties.append(o);
    }

    QJsonArray methodList;
    for (const MethodRow &m : methods()) {
        QJsonObject o {{QStringLiteral("name"), QString::fromLatin1(m.name)},
            {QStringLiteral("dispid"), hex(m.dispid)},
            {QStringLiteral("help"), QString::fromLatin1(m.help)},
            {QStringLiteral("args"), argsJson(m.args)}};
        // Always present: a method without a result gets null, so a reader can tell that from a
        // forgotten entry.
        o.insert(QStringLiteral("returns"), m.returns ? QJsonValue(QString::fromLatin1(m.returns)) : QJsonValue());
        methodList.append(o);
    }

    QJsonArray eventList;
    for (const EventRow &e : events()) {
        eventList.append(QJsonObject {{QStringLiteral("name"), QString::fromLatin1(e.name)},
            {QStringLiteral("dispid"), e.id},
            {QStringLiteral("help"), QString::fromLatin1(e.help)},
            {QStringLiteral("args"), argsJson(e.args)}});
    }

    const QMetaObject &mo = ImageView::staticMetaObject;
    // The names must match the enum declarations. A name the meta-object does not know gives index
    // -1, then an invalid enum and an entry without members. Only fpPaperSize is written with help
    // texts.
    QJsonArray enums {enumJson(mo.enumerator(mo.indexOfEnumerator("fpPaperSize")), true),
        enumJson(mo.enumerator(mo.indexOfEnumerator("fpPageNumStyle")), false)};
    // Kept apart from the first list and written under usedEnums.
    QJsonArray otherEnums {enumJson(mo.enumerator(mo.indexOfEnumerator("BorderStyleConstants")), false),
        enumJson(mo.enumerator(mo.indexOfEnumerator("LogEventLevel")), false)};

    // QJsonObject keeps its keys sorted, so the order written here is not the order in the output.
    // Order that matters, such as that of the interface members, is carried by the arrays.
    QJsonObject lib {{QStringLiteral("library"), QStringLiteral("ScrivioInet2")},
        {QStringLiteral("version"), QStringLiteral("2.0")},
        {QStringLiteral("coclass"), QStringLiteral("ImageView")},
        {QStringLiteral("progId"), QStringLiteral("ScrivioInet2.ImageView")},
        {QStringLiteral("interface"),
            QJsonObject {{QStringLiteral("name"), QStringLiteral("_ImageView")},
                {QStringLiteral("kind"), QStringLiteral("dual")},
                {QStringLiteral("properties"), properties},
                {QStringLiteral("methods"), methodList}}},
        {QStringLiteral("events"),
            QJsonObject {{QStringLiteral("name"), QStringLiteral("__ImageView")},
                {QStringLiteral("kind"), QStringLiteral("dispatch")},
                {QStringLiteral("events"), eventList}}},
        {QStringLiteral("enums"), enums},
        {QStringLiteral("usedEnums"), otherEnums}};
    return QJsonDocument(lib);
}

} // namespace scrivio
