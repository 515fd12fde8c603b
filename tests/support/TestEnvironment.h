#pragma once

#include <QByteArray>
#include <QtGlobal>

// The environment every test program runs in, set by its main() before
// anything reads it: no screen, no host mapping from the developer's shell,
// connections to this machine only, and a registry of the build tree's own.
// A variable already set (by a test that starts a child) is kept.
inline void setTestEnvironment(const char* registry)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("HAULWISE_HOSTS", QByteArray());
    qputenv("HAULWISE_LOOPBACK_ONLY", "1");
    if (!qEnvironmentVariableIsSet("HAULWISE_REGISTRY"))
        qputenv("HAULWISE_REGISTRY", registry);
}
