// The yardstick for a short-lived process: Qt Core and Qt Network linked, an
// application object made, nothing else done.
#include <QCoreApplication>
#include <QHostAddress>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return QHostAddress(QHostAddress::LocalHost).isLoopback() ? 0 : 1;
}
