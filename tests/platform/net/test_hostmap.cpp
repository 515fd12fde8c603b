/*
 * Tests HostMap, a process-wide table that sends host names to local addresses. load parses a
 * comma list of name=address with an optional port, resolve looks up a name with a default port,
 * and text writes the table back out. Because the table is shared by the whole process, each test
 * clears it when done.
 */
#include "tests/support/ScopedHostMapping.h"
#include "platform/net/HostMap.h"

#include <gtest/gtest.h>

using net::HostMap;
namespace TestHostMap = net::TestHostMap;

TEST(HostMap, EnvironmentSyntaxAndLookups)
{
    // Spaces around an entry are trimmed. An entry without '=' or with an empty name is skipped.
    // An IPv6 address with a port goes in brackets.
    HostMap::load("rapidshare.com=127.0.0.1:8081, Files.Example=127.0.0.1 ,v6=[::1]:9000,bad,=x");
    // Names match without regard to case.
    auto t = HostMap::resolve("RapidShare.com", 80);
    EXPECT_EQ(t.host, "127.0.0.1");
    EXPECT_EQ(t.port, 8081);
    t = HostMap::resolve("files.example", 80); // no port in the entry: the caller's stays
    EXPECT_EQ(t.host, "127.0.0.1");
    EXPECT_EQ(t.port, 80);
    t = HostMap::resolve("v6", 80);
    EXPECT_EQ(t.host, "::1");
    EXPECT_EQ(t.port, 9000);
    // An unmatched name comes back unchanged, with the caller's port.
    t = HostMap::resolve("www.rapidshare.com", 80); // exact names only
    EXPECT_EQ(t.host, "www.rapidshare.com");
    EXPECT_EQ(t.port, 80);
    TestHostMap::clear();
}

TEST(HostMap, ScopedMappingComesAndGoes)
{
    TestHostMap::clear();
    {
        net::ScopedHostMapping m("hotfile.com", 5555);
        EXPECT_EQ(HostMap::resolve("hotfile.com", 80).port, 5555);
    }
    EXPECT_EQ(HostMap::resolve("hotfile.com", 80).port, 80);
}

TEST(HostMap, TextRoundTripsThroughLoad)
{
    HostMap::load("b.example=127.0.0.1:81,a.example=[::1]:82,c.example=127.0.0.2");
    const QString text = HostMap::text();
    // text lists the entries sorted by name, brackets IPv6 addresses and writes a port only where
    // the entry had one, so loading the text gives the same text back.
    EXPECT_EQ(text, "a.example=[::1]:82,b.example=127.0.0.1:81,c.example=127.0.0.2");
    HostMap::load(text);
    EXPECT_EQ(HostMap::text(), text);
    TestHostMap::clear();
}
