// Test helper: writes a long burst of values into a preference store and reports each completed
// write on stdout, so a test can kill it at any moment and check what survived.
#include <QCoreApplication>
#include <cstdio>

#include "shell/preference_store.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    PreferenceStore store(QString::fromLocal8Bit(argv[1]));
    const int count = std::atoi(argv[2]);
    store.setString("filler", std::string(256 * 1024, 'x'));  // makes every write take a while
    for (int i = 0; i < count; ++i) {
        store.setInt("k" + std::to_string(i), i);
        std::printf("%d\n", i);
        std::fflush(stdout);
    }
    return 0;
}
