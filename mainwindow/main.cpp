/*
 * Entry point that hands the command line to StartUp::Main and returns its result.
 */
#include "mainwindow/StartUp.h"

int main(int argc, char** argv)
{
    return StartUp::Main(argc, argv);
}
