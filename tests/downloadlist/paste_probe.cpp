// Pastes COUNT links (one a line, the seven recognised services in turn) into
// a fresh list and prints what memory that took, in KiB:
//   text=<the text's size> held=<resident before> peak=<highest while pasting>
//   after=<resident after, the list included> added=<links added>
// "peak - after" is what the paste needed beyond the text and the list.
#include "downloadlist/LinkRecognition.h"
#include "downloadlist/modMain.h"
#include "tests/support/ProcStatus.h"

#include <QCoreApplication>
#include <QFile>
#include <QString>

#include <malloc.h>
#include <sys/resource.h>

#include <cstdio>

namespace {

QString links(int count)
{
    const char* forms[] = {
        "http://rapidshare.com/files/%1/archive-%1.zip", "http://www.youtube.com/watch?v=clip%1",
        "http://www.megaupload.com/?d=MU%1",              "http://www.4shared.com/file/%1/ab/f%1.html",
        "http://depositfiles.com/files/df%1",            "http://hotfile.com/dl/%1/x/hf%1.rar.html",
        "http://www.filefactory.com/file/ff%1/n/f%1.bin",
    };
    QString text;
    text.reserve(qsizetype(count) * 52);
    for (int i = 0; i < count; ++i)
        text += QString::fromLatin1(forms[i % 7]).arg(i) + QStringLiteral("\r\n");
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 100000;
    modMain::CreateDownloadList();
    modMain::AddSiteRows();
    const QString text = links(count);

    malloc_trim(0);
    const long held = testsupport::statusKb("VmRSS");
    // Start the high-water mark afresh where the kernel allows it.
    if (QFile clear(QStringLiteral("/proc/self/clear_refs")); clear.open(QIODevice::WriteOnly))
        clear.write("5");
    LinkRecognition recognition;
    const int added = recognition.ParseLinks(text, false, true);
    long peak = testsupport::statusKb("VmHWM");
    rusage usage{};
    if (peak < 0 && getrusage(RUSAGE_SELF, &usage) == 0)
        peak = usage.ru_maxrss;
    malloc_trim(0);
    const long after = testsupport::statusKb("VmRSS");
    std::printf("text=%lld held=%ld peak=%ld after=%ld added=%d\n", static_cast<long long>(text.size()) * 2 / 1024,
                held, std::max(peak, after), after, added);
    return 0;
}
