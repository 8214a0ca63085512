/*
 * Applies the RC4 stream cipher to byte arrays, Windows-1252 text and whole files, with an
 * optional hex form for text. Everything comes down to EncryptByte, which XORs the data with a key
 * stream; deciphering is the same operation run again. setKey prepares the state table, and each
 * run works on a copy of it, so every message starts at the beginning of the key stream. The hex
 * conversions share one output buffer, which they empty before use, and leave the cipher state
 * alone.
 */
#include "clsRC4.h"

#include "PlatformError.h"
#include "Windows1252.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <utility>

namespace scrivio
{
namespace
{

    constexpr char kHexDigits[] = "0123456789ABCDEF";

    // Returns -1 for a character that is no hex digit, which keeps it apart from the digit 0. Both
    // letter cases are read, though EnHex writes capitals.
    int hexValue(QChar c)
    {
        const char16_t u = c.unicode();
        if (u >= u'0' && u <= u'9')
            return u - u'0';
        if (u >= u'A' && u <= u'F')
            return u - u'A' + 10;
        if (u >= u'a' && u <= u'f')
            return u - u'a' + 10;
        return -1;
    }

    // The next Progress threshold after percentage p of n bytes: (p + 1) / 100 * n + 1, rounded
    // halves to even. Worked in whole numbers so no threshold is lost to floating-point error.
    qint64 nextThreshold(qint64 p, qint64 n)
    {
        // For p = 0 and n = 250 the numerator is 350: quotient 3, remainder 50, and the odd
        // quotient is rounded up to 4. For p = 2 it is 850, and the even quotient 8 stays.
        const qint64 numerator = (p + 1) * n + 100;
        qint64 q = numerator / 100;
        const qint64 r = numerator % 100;
        if (r > 50 || (r == 50 && (q % 2) != 0))
            ++q;
        return q;
    }

} // namespace

clsRC4::clsRC4(QObject *parent)
    : QObject(parent)
{
    ResetBuffer();
}

void clsRC4::setKey(const QString &key)
{
    // An unchanged key keeps its table, which is possible because EncryptByte never alters mState.
    if (key == mKeyText)
        return;
    const QByteArray k = Windows1252::fromText(key);
    if (k.isEmpty())
        throw PlatformError::standard(err::kInvalidArgument);
    // Stored only after the key has been accepted, so a refused key leaves the former text and
    // table in step.
    mKeyText = key;
    const auto length = static_cast<qsizetype>(k.size());
    for (int i = 0; i < 256; ++i)
        mState[i] = static_cast<quint8>(i);
    quint8 j = 0;
    for (int i = 0; i < 256; ++i) {
        // The key bytes repeat until all 256 entries are mixed; a three-byte key uses byte 0 again
        // at entry 3. Bytes beyond the 256th have no effect. The cast wraps the sum at 256.
        j = static_cast<quint8>(j + mState[i] + static_cast<quint8>(k[i % length]));
        std::swap(mState[i], mState[j]);
    }
}

void clsRC4::EncryptByte(QByteArray &bytes, const QString &key)
{
    // An empty key means that the table from the last accepted key is used again.
    if (!key.isEmpty())
        setKey(key);

    std::array<quint8, 256> s = mState;
    quint8 i = 0;
    quint8 j = 0;
    const qint64 n = bytes.size();
    // data() detaches a shared array once, before the loop, so other copies of the caller's bytes
    // are not changed.
    char *data = n ? bytes.data() : nullptr;
    qint64 threshold = 0;
    for (qint64 k = 0; k < n; ++k) {
        i = static_cast<quint8>(i + 1);
        j = static_cast<quint8>(j + s[i]);
        std::swap(s[i], s[j]);
        // The sum of two entries can exceed 255, so the cast wraps it into the table: 200 + 100
        // becomes 44.
        data[k] = static_cast<char>(static_cast<quint8>(data[k]) ^ s[static_cast<quint8>(s[i] + s[j])]);
        // Equality is enough because the next threshold is always greater than the current k, so
        // none is stepped over. In short data the percentages jump: ten bytes report 0, 10, 20 and
        // so on.
        if (k == threshold) {
            qint32 percent = static_cast<qint32>(k * 100 / n);
            threshold = nextThreshold(percent, n);
            Q_EMIT Progress(percent);
        }
    }
    // Sent for empty data as well, so each completed run ends with 100.
    qint32 done = 100;
    Q_EMIT Progress(done);
}

void clsRC4::DecryptByte(QByteArray &bytes, const QString &key)
{
    EncryptByte(bytes, key);
}

QString clsRC4::EncryptString(const QString &text, const QString &key, bool outputInHex)
{
    QByteArray bytes = Windows1252::fromText(text);
    EncryptByte(bytes, key);
    // The bytes travel as text and EnHex turns them back into bytes, so Windows1252 must map all
    // 256 values both ways without loss.
    const QString enciphered = Windows1252::toText(bytes);
    return outputInHex ? EnHex(enciphered) : enciphered;
}

QString clsRC4::DecryptString(const QString &text, const QString &key, bool inputInHex)
{
    QByteArray bytes = Windows1252::fromText(inputInHex ? DeHex(text) : text);
    DecryptByte(bytes, key);
    return Windows1252::toText(bytes);
}

QString clsRC4::EnHex(const QString &text)
{
    ResetBuffer();
    const QByteArray bytes = Windows1252::fromText(text);
    for (const char byte : bytes) {
        const auto b = static_cast<quint8>(byte);
        // The high half comes first: byte 0x4A becomes "4A".
        const char pair[2] = {kHexDigits[b >> 4], kHexDigits[b & 0x0F]};
        AppendBuffer(pair, 2);
    }
    return GetBuffer();
}

QString clsRC4::DeHex(const QString &hex)
{
    ResetBuffer();
    const qsizetype n = hex.size();
    for (qsizetype at = 0; at < n; at += 2) {
        // A piece is read as far as it holds hex digits; one that starts with another character is 0.
        int value = 0;
        // An odd last digit forms a piece of its own, so "4A7" gives the bytes 0x4A and 0x07. "1G"
        // gives 1.
        const qsizetype end = at + 2 < n ? at + 2 : n;
        for (qsizetype c = at; c < end; ++c) {
            const int digit = hexValue(hex.at(c));
            if (digit < 0)
                break;
            value = value * 16 + digit;
        }
        const char byte = static_cast<char>(value);
        AppendBuffer(&byte, 1);
    }
    return GetBuffer();
}

bool clsRC4::EncryptFile(const QString &source, const QString &destination, bool overwrite, const QString &key)
{
    return cipherFile(source, destination, overwrite, key);
}

bool clsRC4::DecryptFile(const QString &source, const QString &destination, bool overwrite, const QString &key)
{
    return cipherFile(source, destination, overwrite, key);
}

bool clsRC4::cipherFile(const QString &source, const QString &destination, bool overwrite, const QString &key)
{
    try {
        if (!FileExist(source))
            return false;
        if (FileExist(destination) && !overwrite)
            return false;
        QFile in(source);
        if (!in.open(QIODevice::ReadOnly))
            return false;
        // The source is read whole and closed before the destination is opened, so both may be the
        // same path when overwriting is allowed. The entire file has to fit in memory.
        QByteArray bytes = in.readAll();
        in.close();
        if (bytes.isEmpty())
            return false;
        EncryptByte(bytes, key);
        // QSaveFile writes to a temporary file and replaces the destination only on commit, so a
        // failed write leaves an existing file as it was.
        QSaveFile out(destination);
        if (!out.open(QIODevice::WriteOnly))
            return false;
        if (out.write(bytes) != bytes.size()) {
            out.cancelWriting();
            return false;
        }
        return out.commit();
    } catch (const PlatformError &) {
        // A refused key becomes a plain false here, like any other failure.
        return false;
    }
}

bool clsRC4::FileExist(const QString &path)
{
    const QFileInfo info(path);
    // A directory does not count as an existing file.
    return !path.isEmpty() && info.exists() && info.isFile();
}

void clsRC4::ResetBuffer()
{
    mBuffer.resize(0);
    // This is only a running figure, raised in whole steps by AppendBuffer; it reserves no memory,
    // and QByteArray grows by itself.
    mCapacity = kBufferStep;
}

void clsRC4::AppendBuffer(const char *bytes, qsizetype count)
{
    while (mBuffer.size() + count > mCapacity)
        mCapacity += kBufferStep;
    mBuffer.append(bytes, count);
}

QString clsRC4::GetBuffer() const
{
    return Windows1252::toText(mBuffer);
}

} // namespace scrivio
