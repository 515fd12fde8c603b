// The native-messaging host as Firefox runs it: one framed message on a real
// pipe, one framed answer back, and the link handed to the helper program
// beside it, which relays it to the running main program (a link box here).
#include "common/CRegister.h"
#include "helper/ModMain.h"
#include "tests/helper/HelperChildTest.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The extension identifier the host accepts, as Latin-1 text; it is runHost's default second
// argument, and every refusal for a wrong start must name it.
const QString kId = QString::fromLatin1(ModMain::ExtensionId);

QByteArray framed(const QByteArray& message)
{
    // A native-messaging frame is a 32-bit length in this machine's byte order, followed by the
    // message bytes. A 10-byte message therefore becomes 14 bytes.
    const quint32 length = quint32(message.size());
    return QByteArray(reinterpret_cast<const char*>(&length), sizeof length) + message;
}

QByteArray linkMessage(const QByteArray& link)
{
    return framed("{\"link\":\"" + link + "\"}");
}

// The host's whole standard output, taken apart: exactly one framed answer.
struct Answer
{
    bool whole = false; // one frame and nothing else
    bool ok = false;
    QString error;
};
// Output shorter than four bytes leaves every field false or empty. Otherwise the stated length
// must cover exactly the rest, and that rest must parse as a non-empty JSON object.
Answer parseAnswer(const QByteArray& out)
{
    Answer a;
    quint32 length = 0;
    if (out.size() < 4)
        return a;
    std::memcpy(&length, out.constData(), 4);
    const QJsonObject json = QJsonDocument::fromJson(out.mid(4)).object();
    // For the answer {"ok":true}, the length is 11 and the output holds 15 bytes. A second frame,
    // trailing noise or a short body breaks the equality, and also makes fromJson fail.
    a.whole = qsizetype(length) + 4 == out.size() && !json.isEmpty();
    // A missing "ok" reads as false, and a missing "error" as an empty string.
    a.ok = json.value("ok").toBool();
    a.error = json.value("error").toString();
    return a;
}

class NativeHostTest : public helpertest::LinkBoxTest
{
protected:
    // Runs the host as Firefox does, writes input and closes the pipe; its answer.
    Answer runHost(const QByteArray& input, const QStringList& args = {}, const QString& program = HOST_PROGRAM,
                   const QProcessEnvironment& extra = {})
    {
        // Variables in extra replace the fixture's env one key at a time; all other keys are kept.
        QProcessEnvironment e = env;
        for (const QString& key : extra.keys())
            e.insert(key, extra.value(key));
        QProcess host;
        host.setProcessEnvironment(e);
        // With no args, the host gets what Firefox passes: a manifest path, then the extension
        // identifier.
        host.start(program, args.isEmpty() ? QStringList{tmp.path() + "/haulwise_helper.json", kId} : args);
        EXPECT_TRUE(host.waitForStarted(60000));
        host.write(input);
        // Closing the pipe gives the host end of input. A short row then reads as cut short
        // instead of leaving the host waiting.
        host.closeWriteChannel();
        EXPECT_TRUE(host.waitForFinished(120000));
        const Answer a = parseAnswer(host.readAllStandardOutput());
        // The exit code must agree with the answer: 0 when ok, 1 on any refusal.
        EXPECT_EQ(host.exitCode(), a.ok ? 0 : 1);
        return a;
    }
};

TEST_F(NativeHostTest, OnlyAWellFormedCaughtLinkIsHandedOn)
{
    // One link box serves every row, so the links it receives pile up in row order.
    startLinkBox();
    const struct
    {
        const char* name;
        QByteArray input;
        QString delivered; // empty: refused
        // Matched as a substring of the answer's error. An empty text matches anything, so
        // accepted rows leave the error unchecked.
        const char* error;
    } rows[] = {
        {"a caught link", linkMessage(":TALLYTABPORT:http://rapidshare.com/files/1/a.zip"),
         ":TALLYTABPORT:http://rapidshare.com/files/1/a.zip", ""},
        {"a link with letters beyond ASCII", linkMessage(":TALLYTABPORT:http://rapidshare.com/files/2/\xc3\xa4\xe2\x82\xac.zip"),
         QString::fromUtf8(":TALLYTABPORT:http://rapidshare.com/files/2/\xc3\xa4\xe2\x82\xac.zip"), ""},
        {"the prefix in small letters", linkMessage(":tallytabport:http://rapidshare.com/files/3/c.zip"),
         ":tallytabport:http://rapidshare.com/files/3/c.zip", ""},
        {"a length over the cap", QByteArray("\x01\x00\x01\x00", 4) + QByteArray(100, 'x'), {}, "longer than 65536"},
        {"a length cut short", QByteArray("\x20\x00", 2), {}, "cut short"},
        {"a message cut short", linkMessage(":TALLYTABPORT:http://rapidshare.com/files/4/d.zip").left(20), {},
         "cut short"},
        {"an empty message", framed(""), {}, "not a JSON object"},
        {"text that is no JSON", framed("link=:TALLYTABPORT:http://rapidshare.com/files/5/e.zip"), {},
         "not a JSON object"},
        {"JSON that is no object", framed("[\":TALLYTABPORT:http://rapidshare.com/files/6/f.zip\"]"), {},
         "not a JSON object"},
        {"a stray byte", linkMessage(":TALLYTABPORT:http://rapidshare.com/files/7/\xff.zip"), {}, "not UTF-8"},
        {"an overlong form", linkMessage(":TALLYTABPORT:http://rapidshare.com/files/8/\xc0\xaf.zip"), {}, "not UTF-8"},
        {"a surrogate", linkMessage(":TALLYTABPORT:http://rapidshare.com/files/9/\xed\xa0\x80.zip"), {}, "not UTF-8"},
        {"no link", framed("{\"url\":\":TALLYTABPORT:http://rapidshare.com/files/10/g.zip\"}"), {}, "no link text"},
        {"a link that is no text", framed("{\"link\":10}"), {}, "no link text"},
        {"a line break", linkMessage(":TALLYTABPORT:http://rapidshare.com/files/11/h.zip\\ninstall"), {},
         "control characters"},
        {"a NUL", linkMessage(":TALLYTABPORT:http://rapidshare.com/files/12/i.zip\\u0000.exe"), {}, "control characters"},
        {"a C1 control", linkMessage(":TALLYTABPORT:http://rapidshare.com/files/13/\xc2\x85.zip"), {},
         "control characters"},
        {"no prefix", linkMessage("http://rapidshare.com/files/14/j.zip"), {}, "link menu"},
        {"a command word", linkMessage("install"), {}, "link menu"},
    };
    QStringList expected;
    // After each row, received() must equal the links delivered so far. A refused row that still
    // got through, or a reordering, fails at that very row.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Answer a = runHost(row.input);
        EXPECT_TRUE(a.whole) << "the standard output holds more or less than one answer";
        EXPECT_EQ(a.ok, !row.delivered.isEmpty());
        EXPECT_TRUE(a.error.contains(QLatin1String(row.error))) << a.error.toStdString();
        if (!row.delivered.isEmpty())
            expected << row.delivered;
        EXPECT_EQ(received(), expected);
    }
}

// Firefox names the extension after the manifest's path: any other, or none,
// gets an answer and hands nothing on.
TEST_F(NativeHostTest, AStartForAnotherExtensionHandsNothingOn)
{
    startLinkBox();
    const QByteArray good = linkMessage(":TALLYTABPORT:http://rapidshare.com/files/1/a.zip");
    for (const QStringList& args : {QStringList{tmp.path() + "/haulwise_helper.json", "other@extension"},
                                    QStringList{tmp.path() + "/haulwise_helper.json"}, QStringList{kId}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const Answer a = runHost(good, args);
        EXPECT_TRUE(a.whole);
        EXPECT_FALSE(a.ok);
        EXPECT_TRUE(a.error.contains(kId)) << a.error.toStdString();
    }
    // None of the three refused starts may have handed the link on.
    EXPECT_TRUE(received().isEmpty());
    // The same message with the default arguments is delivered, so the refusals came from the
    // arguments alone.
    EXPECT_TRUE(runHost(good).ok) << "the same message with the extension's identifier";
    EXPECT_EQ(received(), QStringList({":TALLYTABPORT:http://rapidshare.com/files/1/a.zip"}));
}

// A Firefox that starts the host and then says nothing, keeping the pipe open:
// the host answers once its wait is over and ends.
TEST_F(NativeHostTest, ASilentOpenInputEndsWithAnAnswer)
{
    QProcess host;
    host.setProcessEnvironment(env);
    // runHost is not used here, because it closes the write channel and this case needs the pipe
    // left open.
    host.start(QStringLiteral(HOST_PROGRAM), {tmp.path() + "/haulwise_helper.json", kId});
    ASSERT_TRUE(host.waitForStarted(60000));
    // Writes a length prefix and only the start of the body, then never closes the pipe.
    host.write(QByteArray("\x10\x00\x00\x00{\"li", 8)); // and never the rest
    const bool ended = host.waitForFinished(40000);
    // A host still running after 40 s is killed before the assertion, so no process outlives the
    // test.
    if (!ended) {
        host.kill();
        host.waitForFinished();
    }
    ASSERT_TRUE(ended) << "the host waits for ever";
    const Answer a = parseAnswer(host.readAllStandardOutput());
    EXPECT_TRUE(a.whole);
    EXPECT_FALSE(a.ok);
    // The host's time-out is reported as a normal refusal in one whole frame.
    EXPECT_TRUE(a.error.contains("in time")) << a.error.toStdString();
}

// The helper's exit code is its verdict; what it and whatever it starts write
// never reaches Firefox, and they read nothing of Firefox's. A copy of the
// host beside a stand-in helper shows it.
TEST_F(NativeHostTest, TheHelpersVerdictIsPassedOnAndItsOutputKeptAway)
{
    const QString folder = tmp.path() + "/program folder";
    // The folder name holds a space, so the host's path to the helper beside it contains one too.
    QDir().mkpath(folder);
    const QString host = folder + "/HaulwiseDownloadManagerHost";
    // The copy is run from the new folder, so the host starts the shell script written next to it.
    ASSERT_TRUE(QFile::copy(HOST_PROGRAM, host));
    const QString report = tmp.path() + "/helper-report.txt";
    {
        QFile helper(folder + "/HaulwiseDownloadManagerHelper");
        ASSERT_TRUE(helper.open(QIODevice::WriteOnly));
        // The script records its argument count, its first argument and what its descriptors 0 and
        // 1 point at. It then writes to standard output and exits with HELPER_EXIT.
        helper.write("#!/bin/sh\n"
                     "in=$(readlink /proc/$$/fd/0); out=$(readlink /proc/$$/fd/1)\n"
                     "printf '%s\\n' \"$#\" \"$1\" \"$in\" \"$out\" > \"$HELPER_REPORT\"\n"
                     "echo 'noise on the standard output'\n"
                     "exit \"$HELPER_EXIT\"\n");
        helper.close();
        // Owner-only permissions that include execute, so the host can start the script.
        helper.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // The space in the link checks that it reaches the helper as one argument.
    const QString link = ":TALLYTABPORT:http://rapidshare.com/files/1/a b.zip";
    for (const char* code : {"0", "1", "3"}) {
        SCOPED_TRACE(code);
        QFile::remove(report);
        QProcessEnvironment extra;
        // Lets the copied host find the libraries that sit beside the original build.
        extra.insert("LD_LIBRARY_PATH", QFileInfo(HOST_PROGRAM).absolutePath());
        extra.insert("HELPER_REPORT", report);
        extra.insert("HELPER_EXIT", code);
        const Answer a = runHost(linkMessage(link.toUtf8()), {}, host, extra);
        EXPECT_TRUE(a.whole) << "the helper's noise reached the answer";
        // Only helper exit code 0 becomes an ok answer.
        EXPECT_EQ(a.ok, qstrcmp(code, "0") == 0);
        if (!a.ok) {
            // A refusal's error must name the helper's exit code.
            EXPECT_TRUE(a.error.contains(QLatin1String(code))) << a.error.toStdString();
        }
        QFile f(report);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "the helper did not run";
        // Exactly one argument, equal to the link, with standard input and output both /dev/null.
        // This is why the script's echo never reaches the answer.
        EXPECT_EQ(QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts),
                  QStringList({"1", link, "/dev/null", "/dev/null"}));
    }
}

} // namespace
