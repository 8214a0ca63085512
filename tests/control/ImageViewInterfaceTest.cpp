/*
 * Compares the JSON type library of ImageView with the class's Qt meta-object, then drives a live
 * control by name as a host would. The TypeLibrary tests need no control: they read the static
 * document, check order, ids and values, and look up the listed properties and events in
 * staticMetaObject. A property or signal that is changed on one side only therefore shows as a
 * mismatch. HostCalls builds a control and goes through invokeMethod and setProperty, where names
 * and argument types are resolved at run time.
 */
#include "ControlFixture.h"
#include "PlatformError.h"
#include "cErrObject.h"

#include <QJsonArray>
#include <QMetaMethod>
#include <QMetaProperty>

using namespace scrivio;
using scrivio::test::ControlFixture;

namespace
{

QJsonObject lib()
{
    return ImageView::typeLibrary().object();
}

TEST(TypeLibrary, PropertiesStandInInterfaceOrderAndExistAsQtProperties)
{
    const QJsonArray props
        = lib().value(QStringLiteral("interface")).toObject().value(QStringLiteral("properties")).toArray();
    // The fixed positions used further down (16, 17 and 29) mean something only while the list has
    // this length and order, so a wrong count ends the test here.
    ASSERT_EQ(props.size(), 36);
    const QJsonObject first = props.first().toObject();
    EXPECT_EQ(first.value(QStringLiteral("name")).toString(), QStringLiteral("PrefetchPages"));
    EXPECT_EQ(first.value(QStringLiteral("dispid")).toString(), QStringLiteral("0x6803002A"));
    EXPECT_EQ(props.last().toObject().value(QStringLiteral("name")).toString(), QStringLiteral("Font"));
    EXPECT_EQ(props.last().toObject().value(QStringLiteral("dispid")).toString(), QStringLiteral("0x68030002"));

    const QMetaObject &mo = ImageView::staticMetaObject;
    int persisted = 0;
    for (const QJsonValue &v : props) {
        const QJsonObject p = v.toObject();
        const QString name = p.value(QStringLiteral("name")).toString();
        SCOPED_TRACE(name.toStdString());
        // An unknown name gives index -1 and with it an invalid QMetaProperty, so a property that
        // is missing in Qt stops at the assertion below.
        const QMetaProperty qp = mo.property(mo.indexOfProperty(name.toLatin1().constData()));
        ASSERT_TRUE(qp.isValid());
        const QStringList accessors = p.value(QStringLiteral("accessors")).toVariant().toStringList();
        // Either kind of assignment makes the property writable. One that lists neither must be
        // read-only in Qt too.
        const bool put = accessors.contains(QStringLiteral("put")) || accessors.contains(QStringLiteral("putref"));
        EXPECT_EQ(qp.isWritable(), put);
        if (p.contains(QStringLiteral("persisted")))
            ++persisted;
    }
    // Of the 36 properties, nine carry no persisted entry and live only as long as the control.
    EXPECT_EQ(persisted, 27);
    // Two bag keys differ from their property names.
    EXPECT_EQ(
        props.at(16).toObject().value(QStringLiteral("persisted")).toObject().value(QStringLiteral("key")).toString(),
        QStringLiteral("ImageDesc"));
    EXPECT_EQ(
        props.at(29).toObject().value(QStringLiteral("persisted")).toObject().value(QStringLiteral("key")).toString(),
        QStringLiteral("MinEventLevel"));
    EXPECT_EQ(props.at(17).toObject().value(QStringLiteral("help")).toString(),
        QStringLiteral("If true, a coversheet will be printed for each print job."));
    // The key text's default is named, not printed.
    EXPECT_FALSE(ImageView::typeLibrary().toJson().contains("HokdOrvaler"));
}

TEST(TypeLibrary, MethodsAndEvents)
{
    const QJsonArray methods
        = lib().value(QStringLiteral("interface")).toObject().value(QStringLiteral("methods")).toArray();
    QStringList names;
    for (const QJsonValue &m : methods)
        names.append(m.toObject().value(QStringLiteral("name")).toString());
    // The order matters below, where methods are picked by position: 3 is LoadDocumentByDocID and
    // 4 is GetLastError.
    EXPECT_EQ(names, scrivio::test::strings({"Refresh", "clearCache", "Clear", "LoadDocumentByDocID", "GetLastError"}));
    const QJsonArray loadArgs = methods.at(3).toObject().value(QStringLiteral("args")).toArray();
    EXPECT_EQ(loadArgs.at(1).toObject().value(QStringLiteral("default")).toInt(), 1);
    EXPECT_EQ(methods.at(3).toObject().value(QStringLiteral("dispid")).toString(), QStringLiteral("0x6003006A"));
    // GetLastError hands its results back through its arguments, so a by-value one would lose
    // them.
    for (const QJsonValue &a : methods.at(4).toObject().value(QStringLiteral("args")).toArray())
        EXPECT_TRUE(a.toObject().value(QStringLiteral("byRef")).toBool());

    const QJsonArray events
        = lib().value(QStringLiteral("events")).toObject().value(QStringLiteral("events")).toArray();
    ASSERT_EQ(events.size(), 10);
    const QMetaObject &mo = ImageView::staticMetaObject;
    for (int i = 0; i < events.size(); ++i) {
        const QJsonObject e = events.at(i).toObject();
        const QString name = e.value(QStringLiteral("name")).toString();
        SCOPED_TRACE(name.toStdString());
        // Event ids count from 1 in list order: the first event has 1, the tenth has 10. Inserting
        // one in the middle would renumber those after it.
        EXPECT_EQ(e.value(QStringLiteral("dispid")).toInt(), i + 1);
        // The signal of that name has the listed arguments, by-reference ones as references.
        bool found = false;
        // Starting at methodOffset() leaves out inherited methods, so a base class signal of the
        // same name cannot satisfy the check.
        for (int m = mo.methodOffset(); m < mo.methodCount(); ++m) {
            const QMetaMethod method = mo.method(m);
            if (method.methodType() != QMetaMethod::Signal || QString::fromLatin1(method.name()) != name)
                continue;
            found = true;
            const QJsonArray args = e.value(QStringLiteral("args")).toArray();
            // Must hold before the loop, which uses the JSON index to pick from the signal's
            // parameter types.
            ASSERT_EQ(method.parameterCount(), args.size());
            for (int a = 0; a < args.size(); ++a) {
                const bool byRef = args.at(a).toObject().value(QStringLiteral("byRef")).toBool();
                const QByteArray type = method.parameterTypes().at(a);
                // Only a non-const reference lets a handler write back: qint16& counts as by
                // reference, a value or a const reference does not.
                EXPECT_EQ(type.endsWith('&') && !type.startsWith("const "), byRef) << type.constData();
            }
        }
        EXPECT_TRUE(found);
    }
}

TEST(TypeLibrary, PaperSizesKeepTheirOrderAndOddValues)
{
    const QJsonArray enums = lib().value(QStringLiteral("enums")).toArray();
    ASSERT_EQ(enums.size(), 2);
    const QJsonArray paper = enums.at(0).toObject().value(QStringLiteral("members")).toArray();
    ASSERT_EQ(paper.size(), 43);
    // Pairs name and value, so one comparison catches a member that moved as well as one that was
    // renumbered.
    const auto member = [&](int i) {
        const QJsonObject o = paper.at(i).toObject();
        return std::make_pair(o.value(QStringLiteral("name")).toString(), o.value(QStringLiteral("value")).toInt());
    };
    EXPECT_EQ(member(0), std::make_pair(QStringLiteral("psDefault"), 0));
    EXPECT_EQ(member(27), std::make_pair(QStringLiteral("psEnvDL"), 27));
    // Position and value part here: positions 28, 29 and 30 hold the values 29, 30 and 28. Code
    // that takes the position for the value would mix up these three envelopes.
    EXPECT_EQ(member(28), std::make_pair(QStringLiteral("psEnvC3"), 29));
    EXPECT_EQ(member(29), std::make_pair(QStringLiteral("psEnvC4"), 30));
    EXPECT_EQ(member(30), std::make_pair(QStringLiteral("psEnvC5"), 28));
    EXPECT_EQ(member(31), std::make_pair(QStringLiteral("psEnvC6"), 31));
    EXPECT_EQ(member(42), std::make_pair(QStringLiteral("psUser"), 256));
    EXPECT_EQ(paper.at(5).toObject().value(QStringLiteral("help")).toString(), QStringLiteral("psLegal"));
    const QJsonArray style = enums.at(1).toObject().value(QStringLiteral("members")).toArray();
    ASSERT_EQ(style.size(), 2);
    EXPECT_EQ(style.at(1).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("pnSourceDocPageNums"));
}

class HostCalls : public ControlFixture
{
};

TEST_F(HostCalls, MethodsAndPropertiesWorkThroughTheMetaObject)
{
    auto view = makeControl();
    // Starts at -1, so a call that never writes its return value cannot pass for the success value
    // 0.
    qint32 status = -1;
    ASSERT_TRUE(QMetaObject::invokeMethod(view.get(),
        "LoadDocumentByDocID",
        Q_RETURN_ARG(qint32, status),
        Q_ARG(qint32, 0),
        Q_ARG(qint16, 1),
        Q_ARG(QString, QStringLiteral("http://127.0.0.1:1/engine"))));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(view->EngineAddress(), QStringLiteral("http://127.0.0.1:1/engine"));

    // A failed put leaves its error for GetLastError's out-arguments.
    inside(view).errorObject()->Push(PlatformError(53, QStringLiteral("File not found"), QStringLiteral("here")),
        QStringLiteral("ScrivioInet.ImageView.Test"),
        false);
    // Q_ARG with a reference type passes these variables themselves, so the called method fills
    // them in. This call asks for number and source only.
    QVariant number, source;
    ASSERT_TRUE(QMetaObject::invokeMethod(view.get(),
        "GetLastError",
        Q_RETURN_ARG(qint32, status),
        Q_ARG(QVariant &, number),
        Q_ARG(QVariant &, source)));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(number.toInt(), 53);
    EXPECT_FALSE(source.toString().isEmpty());

    // Host puts by name, as a script would: enums by number, text read as a number.
    EXPECT_TRUE(view->setProperty("DfPrintPaperSize", 9));
    EXPECT_EQ(view->DfPrintPaperSize(), ImageView::psA4);
    // A refused put through the meta-object lets nothing out and keeps the value.
    const QString key = view->PublicKey();
    // The true answer says only that a writable property of that name was found and its setter
    // called. Whether the value was taken shows in the comparison that follows.
    EXPECT_TRUE(view->setProperty("PublicKey", QString()));
    EXPECT_EQ(view->PublicKey(), key);
}

} // namespace
