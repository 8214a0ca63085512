// The document server against hostile clients over loopback: bodies past the limit, clients that
// send their requests a byte at a time or not at all, and many large pages at once. Where memory
// is the point, the server runs as its own program and its peak is read from /proc.
#include "TestFixtures.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <httplib.h>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace scrivio::test
{
namespace
{

    constexpr qint64 kMB = 1024 * 1024;

    // The descriptors a test with many connections needs (both ends, when the server runs in the
    // test's own process).
    bool allowDescriptors(rlim_t wanted)
    {
        rlimit files {};
        if (getrlimit(RLIMIT_NOFILE, &files) != 0)
            return false;
        if (files.rlim_cur >= wanted)
            return true;
        files.rlim_cur = std::min(files.rlim_max, wanted);
        return setrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur == wanted;
    }

    QByteArray requestHead(const QString &request)
    {
        return "GET /engine?" + wire(request) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    }

    struct Program {
        QProcess process;
        int port = -1;
        explicit Program(const QString &docs)
        {
            const QString engine = startProgram(process, {QStringLiteral("--docs"), docs});
            port = QUrl(engine).port();
        }
        ~Program()
        {
            process.terminate();
            process.waitForFinished(60000);
        }
    };

    TEST(DocServerHostileClients, RequestBodiesPastTheLimitAreRefusedUnread)
    {
        DocsFolder folder;
        Program server(folder.docs);
        ASSERT_GT(server.port, 0);
        const QByteArray head = requestHead(requestPC(4711));
        const std::pair<const char *, QByteArray> bodies[] = {
            {"a declared length past the limit", "Content-Length: 2900000000\r\n\r\n"},
            {"a body in chunks", "Transfer-Encoding: chunked\r\n\r\n"},
            {"a compressed body", "Content-Encoding: gzip\r\nContent-Length: 20\r\n\r\n"},
            {"a body announced with 100-continue", "Expect: 100-continue\r\nContent-Length: 2900000000\r\n\r\n"},
        };
        // Sent whole before reading: the answer comes at once, before any of the body.
        for (const auto &[name, rest] : bodies) {
            SCOPED_TRACE(name);
            RawConnection client(server.port);
            ASSERT_TRUE(client.send(head + rest));
            EXPECT_TRUE(client.readAll().startsWith("HTTP/1.1 413")) << client.received().left(200).toStdString();
        }
        // Then pushed as fast as the connection takes it: the server stops taking it long before
        // 512 MB have gone, and never holds it.
        const QByteArray block(kMB, 'b');
        for (const auto &[name, rest] : bodies) {
            SCOPED_TRACE(name);
            RawConnection client(server.port);
            ASSERT_TRUE(client.send(head + rest));
            qint64 sent = 0;
            while (sent < 512 * kMB && client.send(block))
                sent += block.size();
            EXPECT_LT(sent, 512 * kMB);
        }
        const qint64 peak = peakMemory(server.process.processId());
        EXPECT_GT(peak, 0);
        EXPECT_LT(peak, 128 * kMB);
        // And it goes on serving.
        EXPECT_EQ(decipher(engineGet(server.port, wire(requestPC(4711))).body).section(middleDot(), 0, 2),
            QStringLiteral("PC") + middleDot() + QStringLiteral("OK") + middleDot() + QStringLiteral("5"));
    }

    // 1000 connections that never send a byte and 64 that send their request a byte at a time hold
    // the server while a good client asks for pages: each of its requests is answered while every
    // hostile connection is still open, so none of them had to be dropped first to make room.
    TEST(DocServerHostileClients, GoodClientIsServedWhileOthersTrickleOrSitSilent)
    {
        ASSERT_TRUE(allowDescriptors(4096));
        DocsFolder folder;
        ConnectionLimits limits;
        limits.headTimeout = std::chrono::minutes(10); // none is closed for its time while the test runs
        auto server = startServer(optionsFor(folder.docs), limits);
        std::vector<std::unique_ptr<RawConnection>> silent, trickling;
        for (int i = 0; i < 1000; ++i) {
            silent.push_back(std::make_unique<RawConnection>(server->port()));
            ASSERT_TRUE(silent.back()->connected()) << i;
        }
        const QByteArray request = requestHead(requestPC(4711)) + "\r\n";
        for (int i = 0; i < 64; ++i) {
            trickling.push_back(std::make_unique<RawConnection>(server->port()));
            ASSERT_TRUE(trickling.back()->send(request.left(1)));
        }
        for (int round = 1; round <= 5; ++round) {
            SCOPED_TRACE(round);
            for (const auto &client : trickling)
                ASSERT_TRUE(client->send(request.mid(round, 1)));
            EXPECT_EQ(decipher(engineGet(server->port(), wire(requestIC())).body),
                QStringLiteral("IC") + middleDot() + QStringLiteral("OK"));
            const HttpAnswer page = engineGet(server->port(), wire(requestGP(4711, qint16(round))));
            EXPECT_EQ(page.body.size(), folder.pages4711[round - 1].size());
        }
        int held = 0;
        for (const auto *clients : {&silent, &trickling}) {
            for (const auto &client : *clients)
                held += client->heldByServer() ? 1 : 0;
        }
        EXPECT_EQ(held, 1064);
    }

    // Each connection has a bounded budget: its head must come whole within the head timeout and
    // the size limit, a kept-alive connection's next head within the idle timeout.
    TEST(DocServerHostileClients, SlowSilentOrOversizedHeadsAreCutOff)
    {
        DocsFolder folder;
        ConnectionLimits limits;
        limits.headTimeout = std::chrono::milliseconds(300);
        limits.idleTimeout = std::chrono::milliseconds(300);
        auto server = startServer(optionsFor(folder.docs), limits);
        const QByteArray head = requestHead(requestPC(4711));
        struct Row {
            const char *name;
            QByteArray first; // sent at once
            bool trickle; // then one more header byte each time the server has not closed within 20 ms
            const char *answer; // how the server's answer starts, if it sends one
        };
        const Row rows[] = {
            {"silent", {}, false, ""},
            {"trickling its head", head, true, ""},
            {"a head past the size limit", head + "X-Filler: " + QByteArray(17 * 1024, 'f'), false, "HTTP/1.1 431"},
            {"kept alive, then silent", head + "\r\n", false, "HTTP/1.1 200"},
        };
        for (const Row &row : rows) {
            SCOPED_TRACE(row.name);
            RawConnection client(server->port());
            ASSERT_TRUE(client.send(row.first));
            QDeadlineTimer deadline(60000);
            while (!client.closedWithin(20)) {
                ASSERT_FALSE(deadline.hasExpired()) << "the server still holds the connection";
                if (row.trickle)
                    client.send("x");
            }
            EXPECT_TRUE(client.received().startsWith(row.answer)) << client.received().left(200).toStdString();
        }
    }

    // Four clients fetch a 128 MB page at once: the server holds a piece of it per request, never
    // the page.
    TEST(DocServerHostileClients, LargePagesAreSentWithoutHoldingThem)
    {
        DocsFolder folder;
        const qint64 size = 128 * kMB;
        ASSERT_TRUE(QDir().mkpath(folder.docs + QStringLiteral("/4800")));
        QFile page(folder.docs + QStringLiteral("/4800/1.bin"));
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
        ASSERT_TRUE(page.resize(size)); // sparse: no disk, and reading it costs no memory
        page.close();
        Program server(folder.docs);
        ASSERT_GT(server.port, 0);
        const std::string path = ("/engine?" + wire(requestGP(4800, 1))).toStdString();
        std::atomic<int> complete {0};
        std::vector<std::thread> clients;
        for (int i = 0; i < 4; ++i) {
            clients.emplace_back([&] {
                httplib::Client client("127.0.0.1", server.port);
                client.set_url_encode(false);
                client.set_read_timeout(std::chrono::seconds(120));
                qint64 received = 0;
                const httplib::Result result = client.Get(path, [&](const char *, size_t n) {
                    received += qint64(n);
                    return true;
                });
                if (result && result->status == 200 && received == size)
                    ++complete;
            });
        }
        for (std::thread &client : clients)
            client.join();
        EXPECT_EQ(complete, 4);
        const qint64 peak = peakMemory(server.process.processId());
        EXPECT_GT(peak, 0);
        EXPECT_LT(peak, size);
    }

} // namespace
} // namespace scrivio::test
