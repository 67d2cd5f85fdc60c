// pdf_hostile_seeds FOLDER [SCALE]: writes the hostile fixtures into FOLDER (seeds of the fuzzer).
#include "pdf_hostile_fixtures.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: pdf_hostile_seeds FOLDER [SCALE]\n");
        return 2;
    }
    return PdfHostileFixtures::writeAll(QString::fromLocal8Bit(argv[1]), argc > 2 ? std::atoi(argv[2]) : 1)
               ? 0
               : 1;
}
