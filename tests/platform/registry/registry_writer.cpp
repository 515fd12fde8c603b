// Child process for the registry tests. The database comes from HAULWISE_REGISTRY.
//   registry_writer write TAG COUNT  - COUNT rounds of: create a sub-key, write an own
//                                      value and the shared one, read the shared one back
//   registry_writer values TAG COUNT - COUNT values of its own under one key, one write each
//   registry_writer probe            - try full and read access to HKCU\Software\Probe
#include "tests/platform/registry/RacePayload.h"
#include "platform/registry/WinReg.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace win32;

namespace {

// Prints which registry call failed, with its return code, on stderr and gives exit code 2. The
// parent test shows this stderr text when it sees a nonzero exit.
int fail(const char* what, LONG rc)
{
    std::fprintf(stderr, "%s failed: %d\n", what, int(rc));
    return 2;
}

// Each round creates its own sub-key under Software\Race and then reopens Software\Race itself. It
// writes the round's payload under a value named TAG-round and under "shared", which the other
// writer overwrites too. Reading "shared" straight back may give either writer's payload, but it
// must be a whole one. Returns 0 after all rounds, 2 on a failed call and 3 on a torn read.
int write(const QByteArray& tag, int count)
{
    for (int round = 0; round < count; ++round) {
        const QByteArray sub = "Software\\Race\\" + tag + '-' + QByteArray::number(round);
        HKEY key = 0;
        LONG rc = RegCreateKeyExA(HKEY_CURRENT_USER, sub.constData(), 0, "", 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr);
        if (rc != ERROR_SUCCESS)
            return fail("create sub-key", rc);
        // The sub-key handle only serves to make the key exist, so it is closed at once.
        RegCloseKey(key);

        rc = RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Race", 0, KEY_ALL_ACCESS, &key);
        if (rc != ERROR_SUCCESS)
            return fail("open", rc);
        const QByteArray payload = racePayload(tag, round);
        const QByteArray own = tag + '-' + QByteArray::number(round);
        for (const QByteArray& name : {own, QByteArray("shared")}) {
            rc = RegSetValueExA(key, name.constData(), 0, REG_SZ,
                                reinterpret_cast<const BYTE*>(payload.constData()),
                                DWORD(payload.size()));
            if (rc != ERROR_SUCCESS)
                return fail("set", rc);
        }
        // Longer than any payload. The body is at most 500 + 2999 characters, plus the short
        // header and '#', so a whole value always fits.
        QByteArray buffer(8192, '\0');
        DWORD size = DWORD(buffer.size());
        DWORD type = 0;
        rc = RegQueryValueExA(key, "shared", nullptr, &type,
                              reinterpret_cast<BYTE*>(buffer.data()), &size);
        if (rc != ERROR_SUCCESS)
            return fail("query", rc);
        RegCloseKey(key);
        // The reported size counts the stored terminating NUL, so the text is every byte before
        // the last.
        const QByteArray read = buffer.left(qsizetype(size) - 1);
        // A whole read is REG_SZ, ends in NUL and passes payloadIsWhole. Anything else is reported
        // with its first 80 bytes and ends the process with code 3.
        if (type != REG_SZ || buffer[qsizetype(size) - 1] != '\0' || !payloadIsWhole(read)) {
            std::fprintf(stderr, "torn value: %s\n", read.left(80).constData());
            return 3;
        }
    }
    return 0;
}

// Writes COUNT values named TAG-0, TAG-1 and so on under Software\Stress through one handle, each
// with its own RegSetValueExA call. This lets the parent count every value after several of these
// processes have run at once.
int values(const QByteArray& tag, int count)
{
    HKEY key = 0;
    LONG rc = RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Stress", 0, "", 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr);
    if (rc != ERROR_SUCCESS)
        return fail("create", rc);
    for (int i = 0; i < count; ++i) {
        const QByteArray name = tag + '-' + QByteArray::number(i);
        const QByteArray payload = racePayload(tag, i);
        rc = RegSetValueExA(key, name.constData(), 0, REG_SZ, reinterpret_cast<const BYTE*>(payload.constData()),
                            DWORD(payload.size()));
        if (rc != ERROR_SUCCESS)
            return fail("set", rc);
    }
    RegCloseKey(key);
    return 0;
}

// Opens HKCU\Software\Probe once with full access and once for reading. On the read handle it
// queries "v" and tries to set it, then prints all four return codes and the read text on one line
// for the parent to compare. If the read open fails, query and set stay -1 and value stays empty.
int probe()
{
    HKEY key = 0;
    const LONG all = RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Probe", 0, KEY_ALL_ACCESS, &key);
    if (all == ERROR_SUCCESS)
        RegCloseKey(key);
    const LONG read = RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Probe", 0, KEY_READ, &key);
    char value[64] = "";
    DWORD size = sizeof value;
    LONG query = -1;
    LONG set = -1;
    if (read == ERROR_SUCCESS) {
        query = RegQueryValueExA(key, "v", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
        // The handle was opened with KEY_READ only, so this write is expected to be refused even
        // when the database file is writable.
        set = RegSetValueExA(key, "v", 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 1);
        RegCloseKey(key);
    }
    std::printf("all=%d read=%d query=%d set=%d value=%s\n", int(all), int(read), int(query),
                int(set), value);
    return 0;
}

} // namespace

// Exit codes are 0 for success, 1 for bad arguments, 2 for a failed registry call and 3 for a torn
// value. COUNT goes through atoi, so a non-numeric count gives zero rounds.
int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "write") == 0)
        return write(argv[2], std::atoi(argv[3]));
    if (argc == 4 && std::strcmp(argv[1], "values") == 0)
        return values(argv[2], std::atoi(argv[3]));
    if (argc == 2 && std::strcmp(argv[1], "probe") == 0)
        return probe();
    std::fprintf(stderr, "usage: registry_writer write TAG COUNT | values TAG COUNT | probe\n");
    return 1;
}
