#include "platform/net/HostMap.h"

#include <gtest/gtest.h>

using net::HostMap;

TEST(HostMap, EnvironmentSyntaxAndLookups)
{
    HostMap::load("rapidshare.com=127.0.0.1:8081, Files.Example=127.0.0.1 ,v6=[::1]:9000,bad,=x");
    auto t = HostMap::resolve("RapidShare.com", 80);
    EXPECT_EQ(t.host, "127.0.0.1");
    EXPECT_EQ(t.port, 8081);
    t = HostMap::resolve("files.example", 80); // no port in the entry: the caller's stays
    EXPECT_EQ(t.host, "127.0.0.1");
    EXPECT_EQ(t.port, 80);
    t = HostMap::resolve("v6", 80);
    EXPECT_EQ(t.host, "::1");
    EXPECT_EQ(t.port, 9000);
    t = HostMap::resolve("www.rapidshare.com", 80); // exact names only
    EXPECT_EQ(t.host, "www.rapidshare.com");
    EXPECT_EQ(t.port, 80);
    HostMap::clear();
}

TEST(HostMap, ScopedMappingComesAndGoes)
{
    HostMap::clear();
    {
        net::ScopedHostMapping m("hotfile.com", 5555);
        EXPECT_EQ(HostMap::resolve("hotfile.com", 80).port, 5555);
    }
    EXPECT_EQ(HostMap::resolve("hotfile.com", 80).port, 80);
}
