/*
 * Hands the command line to runTovren and returns its exit code.
 */
#include "tovren_host.h"

int main(int argc, char** argv) {
    return runTovren(argc, argv);
}
