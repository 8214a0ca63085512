#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <array>

namespace scrivio
{

// The RC4 stream cipher over bytes, texts and files, and the hexadecimal text form in which
// enciphered bytes travel inside request addresses and response bodies. Texts become bytes
// through Windows-1252 and back. Every call starts at the beginning of the key stream of the
// current key, so a request or a response is always enciphered from a fresh stream.
// One object per request or response; used by one thread.
class clsRC4 : public QObject
{
    Q_OBJECT
public:
    explicit clsRC4(QObject *parent = nullptr);

    // False when the source cannot be read (missing or empty), when the destination exists and
    // overwrite is false, or on any read or write failure; true when the destination was written.
    // The destination is replaced as a whole, so a failed write leaves an existing one as it was.
    bool EncryptFile(const QString &source, const QString &destination, bool overwrite, const QString &key);
    bool DecryptFile(const QString &source, const QString &destination, bool overwrite, const QString &key);

    // Enciphers in place. A non-empty key is set first (setKey); an empty key uses the key set
    // last, or, before any key, the all-zero table, which leaves the bytes unchanged.
    void DecryptByte(QByteArray &bytes, const QString &key);
    void EncryptByte(QByteArray &bytes, const QString &key);

    QString EncryptString(const QString &text, const QString &key, bool outputInHex);
    QString DecryptString(const QString &text, const QString &key, bool inputInHex);

    // Two hex digits per byte: DeHex reads each pair (a final odd character alone) as far as it
    // holds hex digits of either case, a pair that starts with another character giving 0.
    QString DeHex(const QString &hex);
    // Two upper-case hex digits per byte, nothing between the pairs.
    QString EnHex(const QString &text);

    // The Key property (put only). The same text as the one set last keeps the keyed table;
    // another text runs the key schedule. An empty text is error 5 and changes nothing.
    void setKey(const QString &key);

Q_SIGNALS:
    // Raised while bytes are enciphered: 0, each percentage threshold passed, then 100.
    void Progress(qint32 &Percent);

private:
    void ResetBuffer();
    void AppendBuffer(const char *bytes, qsizetype count);
    static bool FileExist(const QString &path);
    QString GetBuffer() const;
    bool cipherFile(const QString &source, const QString &destination, bool overwrite, const QString &key);

    static constexpr qsizetype kBufferStep = 1024;

    QString mKeyText;
    std::array<quint8, 256> mState {};
    // Output of the hex conversions: the bytes used so far, and a capacity that starts at
    // kBufferStep and grows by kBufferStep whenever an append would pass it.
    QByteArray mBuffer;
    qsizetype mCapacity = kBufferStep;
};

} // namespace scrivio
