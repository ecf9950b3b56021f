// Starts a LibreOffice server, opens a workbook and waits to be killed: the
// tests check what is left behind when a program dies in a job.

#include "lotest.h"

#include <cstdio>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    std::unique_ptr<Excel::Backend::Server> server = LoTest::start();
    if (!server || argc < 2 || !server->openWorkbook(QString::fromLocal8Bit(argv[1])))
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    char line[16];
    while (std::fgets(line, sizeof line, stdin))
        ;
    return 0;
}
